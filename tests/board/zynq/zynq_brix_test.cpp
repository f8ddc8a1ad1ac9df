/*
 * Drives a ZynqBrix through its life against a simulated board: opening, projecting, reading,
 * writing files and stores, and closing. Open reads the factory store, stops the projector and
 * then reads the high-level store; Close stops the projector again and writes the high-level store
 * back. Between the two, many calls work on the cached copies, so the tests compare three things:
 * the return code, the cached members and the requests the board received. Faults passed to the
 * simulator make single replies fail or change. Requests accumulate for as long as one simulator
 * runs, which is why the expected counts grow within a test.
 */
#include "board/zynq/zynq_brix.h"

#include <zelk/system.h>

#include "reconstruction/fpp_model.h"
#include "support/log_capture.h"
#include "support/zynq_sim_fixture.h"

namespace Zelk {
namespace {

class ZynqBrixTest : public ZynqSimTest {
 protected:
  // Starts the simulator and opens a board object on it.
  std::unique_ptr<ZynqBrix> OpenBoard(const std::vector<std::string>& faults = {},
                                      const nlohmann::json& rig_board = nullptr) {
    StartBoard(faults, rig_board);
    auto brix = NewBoard();
    // EXPECT is used because ASSERT cannot be used in a function that returns a value. If Open
    // fails, the caller still gets the board object.
    EXPECT_EQ(brix->Open(), 0);
    return brix;
  }

  // A request without the key gives an empty text instead of an exception, so a wrong request
  // shows up as a failed comparison.
  static nlohmann::json Command(const nlohmann::json& event, const char* key) { return event["json"].value(key, ""); }
};

TEST_F(ZynqBrixTest, OpenLoadsBothStoresAndCloseWritesTheHighLevelStoreBack) {
  StartBoard();
  auto brix = NewBoard();
  LogCapture log;
  // Set to something other than the expected 2, so that the change made by Open can be seen.
  brix->m_brix_settings.color = 4;
  ASSERT_EQ(brix->Open(), 0);
  EXPECT_TRUE(brix->IsOpen());
  EXPECT_TRUE(brix->IsPortOpen());
  EXPECT_TRUE(log.Mentions("Open:Open : 192.0.2.2"));
  EXPECT_EQ(brix->m_factory_store["str_serial_num"], "ZB0001");
  EXPECT_EQ(brix->m_highlevel, (nlohmann::json{{"int_capture_mode", 1}, {"float_white_balance_red", 1.5}}));
  EXPECT_EQ(brix->m_brix_settings.color, 2);  // the calibration colour of the record
  auto heard = Requests();
  // The order is factory store, projector Stop, high-level store.
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0]["json"]["int_KvType"], 2);
  EXPECT_EQ(Command(heard[1], "str_ProjectorCmd"), "Stop");
  EXPECT_EQ(heard[2]["json"]["int_KvType"], 1);

  // Changes the cached high-level store alone. Nothing goes to the board until Close, as the five
  // requests counted below show: the three of Open plus the two of Close.
  ASSERT_EQ(brix->SetParameter("int_capture_mode", std::int32_t{5}), 0);
  EXPECT_EQ(brix->Close(), 0);
  EXPECT_FALSE(brix->IsOpen());
  heard = Requests();
  ASSERT_EQ(heard.size(), 5u);
  EXPECT_EQ(Command(heard[3], "str_ProjectorCmd"), "Stop");
  EXPECT_EQ(Command(heard[4], "str_KvsystemCmd"), "WriteAll");
  EXPECT_EQ(heard[4]["json"]["int_KvType"], 1);
  EXPECT_EQ(heard[4]["json"]["json_Data"], (nlohmann::json{{"int_capture_mode", 5}, {"float_white_balance_red", 1.5}}));
  EXPECT_EQ(brix->m_factory_store["str_serial_num"], "ZB0001");  // kept after Close

  // Closing a closed board is no error. It logs a line, returns 0 and sends nothing.
  EXPECT_EQ(brix->Close(), 0);
  EXPECT_TRUE(log.Mentions("Close:ZynqBrix is not open"));
  EXPECT_EQ(Requests().size(), 5u);

  // A board opens again after Close, and sees what it wrote back.
  ASSERT_EQ(brix->Open(), 0);
  // The 5 comes from the board: Open read the high-level store afresh.
  EXPECT_EQ(brix->m_highlevel["int_capture_mode"], 5);
}

TEST_F(ZynqBrixTest, OpenFailures) {
  StartBoard({"fail_dump=2"});
  auto brix = NewBoard();
  EXPECT_EQ(brix->Open(), 4);
  EXPECT_FALSE(brix->IsOpen());
  // Open gives up at the factory store, so neither the Stop nor the second dump was sent.
  EXPECT_EQ(Requests().size(), 1u);
  sim.Stop();
  EXPECT_NE(brix->Open(), 0);  // nothing listens
  EXPECT_FALSE(brix->IsOpen());
}

TEST_F(ZynqBrixTest, HighLevelStoreThatWasNotLoadedIsNeverWrittenBack) {
  // A high-level store that cannot be read does not fail Open, while an unreadable factory store
  // does, as OpenFailures shows.
  auto brix = OpenBoard({"fail_dump=1"});
  LogCapture log;
  brix->m_highlevel = nullptr;
  // Setting a parameter works without a loaded store, but the cache then holds just this one key.
  ASSERT_EQ(brix->SetParameter("int_capture_mode", std::int32_t{2}), 0);
  EXPECT_EQ(brix->Close(), 0);
  // WriteAll replaces the whole store, so writing this cache back would wipe the keys the board
  // still has.
  EXPECT_TRUE(RequestsOf("Type_Kvsystem", "str_KvsystemCmd", "WriteAll").empty());
  EXPECT_TRUE(log.Mentions("high-level store was not loaded; not written back"));
}

TEST_F(ZynqBrixTest, ClosedBoardRefusesWhatNeedsTheBoard) {
  StartBoard();
  auto brix = NewBoard();
  float temperature = 0;
  std::int32_t status = 0;
  CalibrationInfo calibration;
  const std::uint8_t byte = 1;
  // Calls that need an open board return 1 before anything is sent, and the empty request list at
  // the end confirms it.
  EXPECT_EQ(brix->GetTemperature(0, &temperature), 1);
  EXPECT_EQ(brix->TriggerProjector(), 1);
  EXPECT_EQ(brix->TriggerCameraAndProjector(), 1);
  EXPECT_EQ(brix->StopTrigger(), 1);
  EXPECT_EQ(brix->GetTriggerStatus(&status), 1);
  EXPECT_EQ(brix->GetCalibrationInfo(4, &calibration), 1);
  EXPECT_EQ(brix->WriteFile("/tmp/x", &byte, 1, nullptr), 1);
  EXPECT_EQ(brix->UpdateFirmware(&byte, 1, nullptr), 1);
  // Operations that do not need an open board fail in the transport.
  EXPECT_EQ(brix->SetLaserDelay(std::vector<std::int32_t>(101)), 1);
  // The reserved calls succeed even on a closed board.
  EXPECT_EQ(brix->Reserved4(), 0);
  EXPECT_EQ(brix->Reserved13(), 0);
  EXPECT_TRUE(Requests().empty());
}

TEST_F(ZynqBrixTest, ProjectionRequestsAndStates) {
  auto brix = OpenBoard({"stuck_running=1"});  // still running when asked, however slow the machine
  LogCapture log;
  // Both values turn up unchanged in the request checked below, as int_Cameras and
  // int_Laser_Delay.
  brix->m_brix_settings.cameras = 6;
  brix->m_brix_settings.laser_delay = 7;
  ASSERT_EQ(brix->TriggerCameraAndProjector(), 0);
  std::int32_t status = 0;
  ASSERT_EQ(brix->GetTriggerStatus(&status), 0);
  EXPECT_EQ(status, 2);
  ASSERT_EQ(brix->StopTrigger(), 0);
  ASSERT_EQ(brix->GetTriggerStatus(&status), 0);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(log.Mentions("TriggerCameraAndProjector patterns_num 20, Cameras 6"));

  const auto projections = RequestsOf("Type_Projector");
  // The Stop from Open, then the trigger, a status query, the StopTrigger and a second query.
  ASSERT_EQ(projections.size(), 5u);  // the Stop of Open first
  nlohmann::json request = projections[1]["json"];
  request.erase("int_rand");
  // The array has a fixed length of 32. Its first 22 entries count from 0 to 21 and the rest are
  // 0, although int_ImageNum says 20; the two numbers are independent of each other.
  std::vector<int> image_array(32, 0);
  for (int i = 0; i < 22; ++i) image_array[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(request, (nlohmann::json{{"str_Type", "Type_Projector"},
                                     {"int_ExposureUs", 6000},
                                     {"int_Brightness", 240},
                                     {"int_Color", 2},
                                     {"int_ImageNum", 20},
                                     {"int_ImageArray", image_array},
                                     {"int_Rounds", 1},
                                     {"int_Cameras", 6},
                                     {"str_ProjectorCmd", "StartTriggerCameraAndProjector"},
                                     {"int_Laser_Delay", 7}}));
  // A status query is a projector request without a command, and that absence is what sets it
  // apart.
  EXPECT_FALSE(projections[2]["json"].contains("str_ProjectorCmd"));
  EXPECT_EQ(projections[3]["json"].size(), 3u);  // type, command and tag

  // The laser delay is checked only where the cameras are triggered.
  brix->m_brix_settings.laser_delay = -1;
  // The delay is checked before sending, so the request count stays at 5.
  EXPECT_EQ(brix->TriggerCameraAndProjector(), 416);
  EXPECT_TRUE(log.Mentions("m_brix_settings.laser_delay -1 is error"));
  EXPECT_EQ(RequestsOf("Type_Projector").size(), 5u);
  // The same -1 is still set, yet this trigger goes through because it does not look at the delay.
  EXPECT_EQ(brix->TriggerProjector(), 0);
  EXPECT_EQ(Command(RequestsOf("Type_Projector").back(), "str_ProjectorCmd"), "StartProject");
  // A brightness of 0 is refused here as well, again before a request goes out.
  brix->m_brix_settings.brightness = 0;
  EXPECT_EQ(brix->TriggerProjector(), 416);
  EXPECT_EQ(RequestsOf("Type_Projector").size(), 6u);
}

TEST_F(ZynqBrixTest, ProjectionStatesMapToTheirCodes) {
  // A simulator fault, the codes expected from the three calls in the order they are made, and a
  // piece of the log text.
  struct Case {
    std::string knob;
    int trigger_camera_and_projector, trigger_projector, stop;
    std::string message;
  };
  // TriggerCameraAndProjector gives most of these states a code of its own: 3 becomes 302, 4
  // becomes 303 and 5 becomes 305, while 6 and 1 share 304. TriggerProjector turns each of the
  // same states into 4. A reply without the state gives 3 from all three calls.
  const std::vector<Case> cases = {
      {"projector_status=3", 302, 4, 0, "TriggerCameraAndProjector:int_ProjectorStatus 3"},
      {"projector_status=4", 303, 4, 0, "TriggerProjector:int_ProjectorStatus is not right : 4"},
      {"projector_status=5", 305, 4, 0, "int_ProjectorStatus 5"},
      {"projector_status=6", 304, 4, 0, "int_ProjectorStatus 6"},
      {"projector_status=1", 304, 4, 0, "int_ProjectorStatus 1"},
      {"stop_status=2", 0, 0, 4, "StopTrigger:int_ProjectorStatus is not right : 2"},
      {"drop_keys=int_ProjectorStatus", 3, 3, 3, "int_ProjectorStatus not found"},
  };
  for (const Case& c : cases) {
    // Open sends a Stop of its own but still succeeds with stop_status=2 and with the state
    // missing, so a bad answer to that Stop does not keep a board from opening.
    auto brix = OpenBoard({c.knob});
    LogCapture log;
    EXPECT_EQ(brix->TriggerCameraAndProjector(), c.trigger_camera_and_projector) << c.knob;
    EXPECT_EQ(brix->TriggerProjector(), c.trigger_projector) << c.knob;
    EXPECT_EQ(brix->StopTrigger(), c.stop) << c.knob;
    EXPECT_TRUE(log.Mentions(c.message)) << c.knob;
    // The board object goes first, while its simulator is still running. The simulator then stops,
    // so that the next case can start its own.
    brix.reset();
    sim.Stop();
  }
}

TEST_F(ZynqBrixTest, TriggerStatusIsPassedOnUnchanged) {
  auto brix = OpenBoard({"query_status=5"});
  std::int32_t status = 0;
  // The state 5 that TriggerCameraAndProjector turns into 305 is plain data here: the call returns
  // 0 and leaves the judgement to the caller.
  EXPECT_EQ(brix->GetTriggerStatus(&status), 0);
  EXPECT_EQ(status, 5);
  EXPECT_EQ(brix->GetTriggerStatus(nullptr), 417);
}

TEST_F(ZynqBrixTest, Temperatures) {
  auto brix = OpenBoard();
  float value = 0;
  ASSERT_EQ(brix->GetTemperature(0, &value), 0);
  EXPECT_EQ(value, 41.5f);
  ASSERT_EQ(brix->GetTemperature(1, &value), 0);
  EXPECT_EQ(value, 55.25f);
  // An index other than 0 and 1 is refused with 6, the same code as for a temperature missing from
  // the reply.
  EXPECT_EQ(brix->GetTemperature(2, &value), 6);
  EXPECT_EQ(brix->GetTemperature(0, nullptr), 417);
  EXPECT_EQ(RequestsOf("Type_Temperature").size(), 3u);
  brix.reset();
  sim.Stop();

  brix = OpenBoard({"drop_keys=float_Temperature_Soc"});
  EXPECT_EQ(brix->GetTemperature(1, &value), 6);
  // The other temperature can still be read, so a missing value affects just the index that asks
  // for it.
  EXPECT_EQ(brix->GetTemperature(0, &value), 0);
  brix.reset();
  sim.Stop();

  brix = OpenBoard({"temperature=hot"});
  // A temperature that is present but not a number gives 3, whereas a missing one gives 6.
  EXPECT_EQ(brix->GetTemperature(0, &value), 3);
}

TEST_F(ZynqBrixTest, CalibrationTextsComeFromTheCachedStoreAndAreWrittenSingly) {
  // Just the write of this one key fails, which lets a later step stop halfway through a pair of
  // writes.
  auto brix = OpenBoard({"fail_kv_write=str_left_camera_param31415926535a"});
  LogCapture log;
  CalibrationInfo left;
  ASSERT_EQ(brix->GetCalibrationInfo(4, &left), 0);
  EXPECT_EQ(left.camera_index, 4);
  EXPECT_EQ(left.param_norm, brix->m_factory_store["str_left_camera_param31415926norm"]);
  EXPECT_EQ(left.param_535a, brix->m_factory_store["str_left_camera_param31415926535a"]);
  CalibrationInfo right;
  ASSERT_EQ(brix->GetCalibrationInfo(2, &right), 0);
  // The two sides hold different texts, so a mix-up of left and right would be noticed.
  EXPECT_NE(right.param_535a, left.param_535a);
  // The board's texts are ones the calibration model accepts.
  for (const CalibrationInfo* info : {&left, &right}) {
    FppCameraModel camera;
    FppZModel model;
    EXPECT_TRUE(FPP_Params_Load(info->param_535a, info->param_norm, camera, model, 1280, 1024));
  }
  // Index 4 is the left camera and 2 the right one; 6 is neither.
  EXPECT_EQ(brix->GetCalibrationInfo(6, &right), 1);
  EXPECT_TRUE(log.Mentions("GetCalibrationInfo:camera_index not support"));
  // The texts came from the store cached by Open, without asking the board again.
  EXPECT_TRUE(RequestsOf("Type_Kvsystem", "str_KvsystemCmd", "Read").empty());

  const CalibrationInfo update{2, "9 8 7", "6 5 4"};
  ASSERT_EQ(brix->SetCalibrationInfo(update), 0);
  const auto writes = RequestsOf("Type_Kvsystem", "str_KvsystemCmd", "Write");
  // One update makes two separate writes, param_norm before param_535a. They are not atomic, which
  // matters when the second one fails.
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0]["json"]["str_KvsystemKey"], "str_right_camera_param31415926norm");
  EXPECT_EQ(writes[0]["json"]["json_KvsystemValue"], "9 8 7");
  EXPECT_EQ(writes[1]["json"]["str_KvsystemKey"], "str_right_camera_param31415926535a");
  // Each successful write also updates the cache, so the getter returns the new texts without
  // reopening the board.
  ASSERT_EQ(brix->GetCalibrationInfo(2, &right), 0);
  EXPECT_EQ(right.param_norm, "9 8 7");
  EXPECT_EQ(right.param_535a, "6 5 4");

  // An unknown camera is refused, not silently dropped.
  EXPECT_EQ(brix->SetCalibrationInfo(CalibrationInfo{6, "1", "2"}), 1);
  EXPECT_TRUE(log.Mentions("SetCalibrationInfo:camera_index not support"));
  // The second write fails: the first is on the board and in the cache, the second in neither.
  EXPECT_EQ(brix->SetCalibrationInfo(CalibrationInfo{4, "1 1", "2 2"}), 4);
  EXPECT_EQ(brix->m_factory_store["str_left_camera_param31415926norm"], "1 1");
  EXPECT_EQ(brix->m_factory_store["str_left_camera_param31415926535a"], left.param_535a);
  // Two writes from the good update and two from the half-failed one; the refused camera 6 added
  // none.
  EXPECT_EQ(RequestsOf("Type_Kvsystem", "str_KvsystemCmd", "Write").size(), 4u);

  brix->m_factory_store.erase("str_right_camera_param31415926535a");
  // A missing text and one of the wrong type both give 3.
  EXPECT_EQ(brix->GetCalibrationInfo(2, &right), 3);
  brix->m_factory_store["str_right_camera_param31415926535a"] = 12;
  EXPECT_EQ(brix->GetCalibrationInfo(2, &right), 3);
}

TEST_F(ZynqBrixTest, SetIpGivesTheBoardItsAddressAsGateway) {
  StartBoard();
  // The board is not opened in this test: the address is set by a UDP request, not over the port.
  auto brix = NewBoard();
  LogCapture log;
  // The leading 0 asks for DHCP, which is refused with 6 before the addresses matter.
  BrixNetworkConfig config{0, "192.0.2.2", "255.255.255.0", "192.0.2.1"};
  EXPECT_EQ(brix->SetIp(config), 6);
  EXPECT_TRUE(log.Mentions("SetIp:The Device NotSupport Dhcp !"));
  config = {1, "192.0.2.255", "255.255.255.0", "192.0.2.1"};
  EXPECT_EQ(brix->SetIp(config), 3);
  EXPECT_TRUE(log.Mentions("SetIp:ip 192.0.2.255, netmask 255.255.255.0 is Invalid !"));
  EXPECT_TRUE(sim.EventsOf("udp").empty());

  config = {1, "192.0.2.2", "255.255.255.0", "192.0.2.1"};
  EXPECT_EQ(brix->SetIp(config), 0);
  // SetIp changes the caller's config: the gateway is overwritten with the board's own address.
  EXPECT_EQ(config.gateway, "192.0.2.2");
  const auto heard = sim.EventsOf("udp");
  ASSERT_EQ(heard.size(), 1u);
  const nlohmann::json request = nlohmann::json::parse(heard[0])["json"];
  EXPECT_EQ(request["IPConfig_CMD"], "Type_SetIp");
  EXPECT_EQ(request.dump().find("192.0.2.1"), std::string::npos);  // the caller's gateway is not sent
  sim.Stop();

  StartBoard({"udp_silence=1"});
  // Without an answer the request is sent three times in all before the call gives up with 8.
  EXPECT_EQ(brix->SetIp(config), 8);
  EXPECT_EQ(sim.EventsOf("udp").size(), 3u);
}

TEST_F(ZynqBrixTest, SetIpOverUsbIsRefused) {
  // The port and the record are made by hand and agree on the USB name; no simulator is needed,
  // since the call is refused before any traffic.
  ZYNQPort::PortInfo port;
  port.type = ZYNQPort::PortType_Usb;
  CopyFixedText(port.name, "USB12");
  port.usb.name = "USB12";
  BrixInfo info;
  info.port_type = 1;
  info.usb_name = "USB12";
  ZynqBrix brix(info, port);
  // The same valid static address as in the test before, so the refusal can come from the port
  // type alone.
  BrixNetworkConfig config{1, "192.0.2.2", "255.255.255.0", ""};
  LogCapture log;
  EXPECT_EQ(brix.SetIp(config), 6);
  EXPECT_TRUE(log.Mentions("SetIp:SetIp is not supported over USB"));
}

TEST_F(ZynqBrixTest, FilesAreWrittenInChunks) {
  // The fault lets one chunk of this file through and fails the next, while other paths work
  // normally.
  auto brix = OpenBoard({"fail_file=/media/card/broken.bin", "fail_file_after=1"});
  LogCapture log;
  std::vector<std::uint8_t> data(10000);
  // i * 7 alone repeats every 256 bytes, which would make whole chunks look alike. The added i /
  // 256 prevents that: byte 0 is 0, but byte 4096 is 16, so a chunk stored at the wrong place
  // changes the comparison.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  float progress = 0;
  ASSERT_EQ(brix->WriteFile("/media/card/data.bin", data.data(), 10000, &progress), 0);
  EXPECT_EQ(progress, 1.0f);
  EXPECT_TRUE(log.Mentions("WriteFile:WriteFile ok"));
  EXPECT_EQ(FileOnBoard("/media/card/data.bin"), data);
  const auto chunks = RequestsOf("Type_Filesystem");
  ASSERT_EQ(chunks.size(), 3u);
  // 10000 bytes are two full chunks of 4096 and a rest of 1808.
  const int lengths[] = {4096, 4096, 1808};
  for (std::size_t i = 0; i < 3; ++i) {
    nlohmann::json request = chunks[i]["json"];
    request.erase("int_rand");
    // Each chunk repeats the path and the total size and gives its own length and offset: 0, 4096
    // and 8192. The bytes themselves travel outside the JSON, as the binary part.
    EXPECT_EQ(request, (nlohmann::json{{"str_Type", "Type_Filesystem"},
                                       {"str_FilesystemCMD", "Write"},
                                       {"str_FileName", "/media/card/data.bin"},
                                       {"int_FileSize", 10000},
                                       {"int_BufferSzie", lengths[i]},
                                       {"int_BufferStart", 4096 * static_cast<int>(i)}}));
    EXPECT_EQ(chunks[i]["binary_len"], lengths[i]);
  }

  // An empty file sends nothing.
  EXPECT_EQ(brix->WriteFile("/media/card/empty.bin", nullptr, 0, &progress), 0);
  // With length 0 a null buffer is accepted; further down the same null with length 1 gives 417.
  EXPECT_EQ(RequestsOf("Type_Filesystem").size(), 3u);

  // The second chunk fails: the first stays on the board and the progress says so.
  progress = 0;
  EXPECT_EQ(brix->WriteFile("/media/card/broken.bin", data.data(), 10000, &progress), 4);
  // Progress counts finished chunks, here one out of three.
  EXPECT_FLOAT_EQ(progress, 1.0f / 3.0f);
  EXPECT_TRUE(log.Mentions("WriteFile:proto Receive Error 4"));
  EXPECT_EQ(FileOnBoard("/media/card/broken.bin"), std::vector<std::uint8_t>(data.begin(), data.begin() + 4096));
  // Three requests from the first file and two from this one: after the failure the third chunk is
  // not sent.
  EXPECT_EQ(RequestsOf("Type_Filesystem").size(), 5u);

  EXPECT_EQ(brix->WriteFile(nullptr, data.data(), 1, nullptr), 417);
  EXPECT_EQ(brix->WriteFile("/x", nullptr, 1, nullptr), 417);
  EXPECT_EQ(brix->WriteFile("/x", data.data(), -1, nullptr), 416);

  // A firmware update is a file write to a fixed path. The 5000 bytes take two chunks, 4096 and
  // 904.
  ASSERT_EQ(brix->UpdateFirmware(data.data(), 5000, nullptr), 0);
  EXPECT_EQ(FileOnBoard("/media/card/image.ub"), std::vector<std::uint8_t>(data.begin(), data.begin() + 5000));
}

TEST_F(ZynqBrixTest, SetBrixInfoReplacesOnlyTheDescriptionKeys) {
  auto brix = OpenBoard();
  // A copy taken before the call serves twice, as the base of the expected request and to show
  // that the cache did not change.
  const nlohmann::json before = brix->m_factory_store;
  BrixInfo info;
  info.serial_num = "NEW-SN";
  info.product_id = "NEW-PID";
  info.manufac_date = "20240101";
  // The nickname is not among the keys replaced, so the one in the store has to survive.
  info.nickname = "ignored";
  info.camera_num = 2;
  info.cameras[0].manufacturer = 3;
  info.cameras[0].serial_number = "L9";
  info.cameras[1].manufacturer = 1;
  info.cameras[1].serial_number = "R9";
  info.projector_support_color = 7;
  info.projector_calibration_color = 4;
  info.projector_type = 2;
  info.workingdist_near_mm = 111;
  info.workingdist_far_mm = 999;
  info.no_busy_mode = 1;
  // The new description is merged into the cached store and sent in a single WriteAll. Since
  // WriteAll replaces the store on the board, the remaining keys, calibration texts among them,
  // have to be sent along or they would be lost.
  ASSERT_EQ(brix->SetBrixInfo(info), 0);
  const auto writes = RequestsOf("Type_Kvsystem", "str_KvsystemCmd", "WriteAll");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0]["json"]["int_KvType"], 2);
  nlohmann::json expected = before;
  // update overwrites the keys listed here, adds those not yet there and keeps the rest of the old
  // store.
  expected.update(nlohmann::json{{"str_serial_num", "NEW-SN"},
                                 {"str_product_id", "NEW-PID"},
                                 {"str_manufac_date", "20240101"},
                                 {"int_camera_num", 2},
                                 {"int_left_camera_type", 3},
                                 {"str_left_camera_sn", "L9"},
                                 {"int_right_camera_type", 1},
                                 {"str_right_camera_sn", "R9"},
                                 {"int_projector_support_color", 7},
                                 {"int_projector_calibration_color", 4},
                                 {"int_projector_type", 2},
                                 {"int_wokingdist_near_mm", 111},
                                 {"int_wokingdist_far_mm", 999},
                                 {"int_brix_info_sdkversion", GetVersion()},
                                 {"int_no_busy_mode", 1}});
  EXPECT_EQ(writes[0]["json"]["json_Data"], expected);
  // Neither the cached store nor the record takes over the new description; the cache shows it
  // once Open has read the store again.
  EXPECT_EQ(brix->m_factory_store, before);
  EXPECT_EQ(brix->m_brix_info.serial_num, "");
}

TEST_F(ZynqBrixTest, LaserTables) {
  auto brix = OpenBoard();
  // The delay table must have exactly 101 entries. One of 100 is refused with 3 and nothing is
  // written.
  EXPECT_EQ(brix->SetLaserDelay(std::vector<std::int32_t>(100, 1)), 3);
  EXPECT_TRUE(RequestsOf("Type_Kvsystem", "str_KvsystemCmd", "Write").empty());
  std::vector<std::int32_t> delays(101);
  // Runs from -50 to 50, so negative delays are covered too.
  for (std::size_t i = 0; i < delays.size(); ++i) delays[i] = static_cast<std::int32_t>(i) - 50;
  ASSERT_EQ(brix->SetLaserDelay(delays), 0);
  std::vector<std::int32_t> read_delays;
  ASSERT_EQ(brix->GetLaserDelay(&read_delays), 0);
  EXPECT_EQ(read_delays, delays);
  ASSERT_EQ(brix->SetLaserGparams({0.25f, -3.5f}), 0);
  std::vector<float> gparams;
  ASSERT_EQ(brix->GetLaserGparams(&gparams), 0);
  EXPECT_EQ(gparams, (std::vector<float>{0.25f, -3.5f}));

  // Laser patterns exist only on hardware version 3.
  std::int32_t delay = 0, left = 0, right = 0;
  // The version comes from the record of the board object, which is why changing that member below
  // is enough to allow the calls.
  EXPECT_EQ(brix->SetLaserPattern(1, 2, 3), 6);
  EXPECT_EQ(brix->GetLaserPattern(&delay, &left, &right), 6);
  brix->m_brix_info.hardware_version = 3;
  // The table writes above are already in the log, so the checks below count from here.
  const std::size_t writes_before = RequestsOf("Type_Kvsystem", "str_KvsystemCmd", "Write").size();
  // Each value is compared with the cached factory store, which holds 5, 100 and 120, and just the
  // differing one is sent.
  ASSERT_EQ(brix->SetLaserPattern(5, 100, 130), 0);  // only the right value differs from the store
  const auto writes = RequestsOf("Type_Kvsystem", "str_KvsystemCmd", "Write");
  ASSERT_EQ(writes.size(), writes_before + 1);
  EXPECT_EQ(writes.back()["json"]["str_KvsystemKey"], "int_laser_pattern_right_value");
  EXPECT_EQ(brix->SetLaserPattern(5, 100, 120), 0);
  EXPECT_EQ(RequestsOf("Type_Kvsystem", "str_KvsystemCmd", "Write").size(), writes_before + 1);
  ASSERT_EQ(brix->GetLaserPattern(&delay, &left, &right), 0);
  EXPECT_EQ(delay, 5);
  EXPECT_EQ(left, 100);
  EXPECT_EQ(right, 130);
  brix->m_factory_store.erase("int_laser_pattern_delay");
  ASSERT_EQ(brix->SetLaserPattern(5, 100, 120), 0);  // nothing stored: all three are written
  // One write from before plus three now. With the delay key gone the left and right values are
  // sent as well, although 100 and 120 equal what the cache holds.
  EXPECT_EQ(RequestsOf("Type_Kvsystem", "str_KvsystemCmd", "Write").size(), writes_before + 4);
}

}  // namespace
}  // namespace Zelk
