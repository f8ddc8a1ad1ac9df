/*
 * Checks how a board record is built, first from a factory store alone and then through a whole
 * listing of simulated boards. The store tests feed JSON to FillFromFactoryStore and FinishRecord
 * and look at the resulting BrixInfo, including what remains when a key is missing or has the
 * wrong type. The fixture tests let ListZynqBrixInfos discover boards, read their stores and fill
 * the caller's array. A listing also remembers the ports it found, and ZynqBrixCreate looks a
 * record up in that remembered list, so a listing or SetLastPortList has to come before creation.
 */
#include "board/zynq/listing.h"

#include "support/log_capture.h"
#include "support/zynq_sim_fixture.h"

namespace Zelk {
namespace {

// A store for which the filling runs to its end. Tests copy it and then change or erase single
// keys, so a difference in the record can be traced to that key. Keys are looked up by name and
// have to be spelled exactly as here, int_wokingdist_near_mm included.
nlohmann::json CompleteStore() {
  return {{"str_serial_num", "SN1"},
          {"str_product_id", "PID"},
          {"str_manufac_date", "20220301"},
          {"str_nickname", "nick"},
          {"str_fwversion", "fw_v3_20220706"},
          {"int_camera_num", 2},
          {"int_left_camera_type", 1},
          {"str_left_camera_sn", "LSN"},
          {"int_right_camera_type", 3},
          {"str_right_camera_sn", "RSN"},
          {"str_dna", "dna-1"},
          {"int_projector_support_color", 15},
          {"int_projector_calibration_color", 7},
          {"int_projector_type", 1},
          {"int_hardware_version", 3},
          {"int_no_busy_mode", 1},
          {"int_wokingdist_near_mm", 250},
          {"int_wokingdist_far_mm", 700},
          {"str_left_camera_param31415926norm", "1 2 3"},
          {"str_right_camera_param31415926norm", ""}};
}

// Runs both steps in order on a fresh record, so fields the filling did not reach show their
// defaults. The 2 is the port type, which EveryField expects to find on both cameras.
BrixInfo Filled(const nlohmann::json& store) {
  BrixInfo info;
  FillFromFactoryStore(store, 2, &info);
  FinishRecord(&info);
  return info;
}

// The last eight characters are read as a number up to the first one that is not a digit. From
// "fw_2022-07-05" they are "22-07-05", which gives 22, and "2022x705" gives 2022. A text shorter
// than eight characters gives 0, which counts as older than every date compared against.
TEST(FirmwareDate, LastEightCharacters) {
  const std::vector<std::pair<std::string, std::int32_t>> cases = {{"zynq_fw_v2.3_20211130", 20211130},
                                                                   {"20211201", 20211201},
                                                                   {"x20220705", 20220705},
                                                                   {"v1.2", 0},  // too short to carry a date
                                                                   {"", 0},
                                                                   {"fw_2022-07-05", 22},
                                                                   {"release_2022x705", 2022}};
  for (const auto& c : cases) EXPECT_EQ(FirmwareDate(c.first), c.second) << c.first;
}

TEST(FillFromFactoryStore, EveryField) {
  LogCapture log;
  const BrixInfo info = Filled(CompleteStore());
  EXPECT_EQ(info.serial_num, "SN1");
  EXPECT_EQ(info.product_id, "PID");
  EXPECT_EQ(info.manufac_date, "20220301");
  EXPECT_EQ(info.nickname, "nick");
  EXPECT_EQ(info.fwversion, "fw_v3_20220706");
  EXPECT_EQ(info.camera_num, 2);
  // The camera index is not in the store: the left camera gets 4 and the right one 2, whatever
  // their types are.
  EXPECT_EQ(info.cameras[0].index, 4);
  EXPECT_EQ(info.cameras[0].manufacturer, 1);
  EXPECT_EQ(info.cameras[0].port_type, 2);
  EXPECT_EQ(info.cameras[0].serial_number, "LSN");
  EXPECT_EQ(info.cameras[1].index, 2);
  EXPECT_EQ(info.cameras[1].manufacturer, 3);
  EXPECT_EQ(info.cameras[1].port_type, 2);
  EXPECT_EQ(info.cameras[1].serial_number, "RSN");
  EXPECT_EQ(info.dna, "dna-1");
  EXPECT_EQ(info.projector_support_color, 15);
  // The store says 7, but the listed value depends on the firmware date too; ColourAndDateRules
  // has the cases.
  EXPECT_EQ(info.projector_calibration_color, 8);
  EXPECT_EQ(info.projector_type, 1);
  EXPECT_EQ(info.hardware_version, 3);
  EXPECT_EQ(info.no_busy_mode, 1);
  EXPECT_EQ(info.workingdist_near_mm, 250);
  EXPECT_EQ(info.workingdist_far_mm, 700);
  EXPECT_TRUE(info.support_solo);
  EXPECT_TRUE(info.support_duet);
  // Firmware 20220706 together with projector type 1 is just enough for this flag.
  EXPECT_TRUE(info.extended_capture_modes);
  EXPECT_TRUE(log.Mentions("ListZynqBrixInfos:device : SN1"));
  EXPECT_TRUE(log.Mentions("ListZynqBrixInfos:device version: 3"));
}

// Stored colours of 7 and 15 are treated alike, and the firmware date decides what is listed. Up
// to 20211130 they give support 7 and calibration 4, and from 20211201 support 15 and calibration
// 8. A stored 0 is listed as 4, and the other values tried, 1 to 3, pass through. The extended
// modes need a date of at least 20220706 and also projector type 1, so 20220705 fails by the date
// and 20220706 with type 0 by the type.
TEST(FillFromFactoryStore, ColourAndDateRules) {
  // Three stored colour and projector values come first, then what the record is expected to list
  // for them.
  struct Case {
    std::string fwversion;
    int support, calibration, projector_type;
    int listed_support, listed_calibration;
    bool extended;
  };
  // Firmware "v1" carries no date and so counts as 0, which puts it under the oldest rules.
  const std::vector<Case> cases = {
      {"fw_20211130", 15, 7, 1, 7, 4, false},  {"fw_20211201", 15, 7, 1, 15, 8, false},
      {"fw_20211201", 7, 15, 1, 15, 8, false}, {"fw_20211130", 7, 15, 1, 7, 4, false},
      {"fw_20230101", 0, 0, 1, 4, 4, true},    {"fw_20230101", 3, 2, 1, 3, 2, true},
      {"fw_20220705", 1, 1, 1, 1, 1, false},   {"fw_20220706", 1, 1, 0, 1, 1, false},
      {"v1", 15, 15, 1, 7, 4, false},
  };
  for (const Case& c : cases) {
    nlohmann::json store = CompleteStore();
    store["str_fwversion"] = c.fwversion;
    store["int_projector_support_color"] = c.support;
    store["int_projector_calibration_color"] = c.calibration;
    store["int_projector_type"] = c.projector_type;
    const BrixInfo info = Filled(store);
    EXPECT_EQ(info.projector_support_color, c.listed_support) << c.fwversion << " " << c.support;
    EXPECT_EQ(info.projector_calibration_color, c.listed_calibration) << c.fwversion << " " << c.calibration;
    EXPECT_EQ(info.extended_capture_modes, c.extended) << c.fwversion << " " << c.projector_type;
  }
}

TEST(FillFromFactoryStore, OptionalKeysAndSoloSupport) {
  nlohmann::json store = CompleteStore();
  // These three keys may be absent without ending the filling. The projector type and the busy
  // mode then become 0 and the hardware version 2.
  store.erase("int_projector_type");
  store.erase("int_hardware_version");
  store.erase("int_no_busy_mode");
  store["str_left_camera_param31415926norm"] = "";
  store["str_right_camera_param31415926norm"] = "1 2";
  BrixInfo info = Filled(store);
  EXPECT_EQ(info.projector_type, 0);
  EXPECT_EQ(info.hardware_version, 2);
  EXPECT_EQ(info.no_busy_mode, 0);
  // The working distance comes after the optional keys, so its value shows that the filling went
  // on past them.
  EXPECT_EQ(info.workingdist_far_mm, 700);
  // One calibration text that is not empty is enough, on either side; here it is the right one.
  EXPECT_TRUE(info.support_solo);
  // The firmware date would allow the extended modes, but the projector type fell back to 0.
  EXPECT_FALSE(info.extended_capture_modes);

  store["str_right_camera_param31415926norm"] = "";
  EXPECT_FALSE(Filled(store).support_solo);
  store.erase("str_left_camera_param31415926norm");
  // A value that is not text counts as no calibration, just like the erased left key, and raises
  // no error.
  store["str_right_camera_param31415926norm"] = 5;
  EXPECT_FALSE(Filled(store).support_solo);
}

// Keys are read in a fixed order and the first bad one stops the filling. Fields read before it
// keep their values and later ones keep their defaults, so changing the order of the reads changes
// what a damaged store yields.
TEST(FillFromFactoryStore, FirstMissingOrIllTypedKeyEndsTheFilling) {
  nlohmann::json store = CompleteStore();
  store.erase("str_nickname");
  BrixInfo info = Filled(store);
  EXPECT_EQ(info.serial_num, "SN1");
  EXPECT_EQ(info.product_id, "PID");
  EXPECT_EQ(info.manufac_date, "20220301");
  EXPECT_EQ(info.nickname, "");
  EXPECT_EQ(info.fwversion, "");
  EXPECT_EQ(info.camera_num, 0);
  EXPECT_EQ(info.cameras[0].serial_number, "");
  EXPECT_FALSE(info.support_duet);
  EXPECT_TRUE(info.support_solo);  // the default stays

  store = CompleteStore();
  // The text "3" is not accepted as an integer. The left camera has been filled by then, while the
  // right one does not even get its index.
  store["int_right_camera_type"] = "3";
  info = Filled(store);
  EXPECT_EQ(info.cameras[0].serial_number, "LSN");
  EXPECT_EQ(info.cameras[1].index, 0);
  EXPECT_EQ(info.dna, "");

  store = CompleteStore();
  store["int_hardware_version"] = 2.5;  // present but not an integer: not the optional default
  info = Filled(store);
  EXPECT_EQ(info.projector_type, 1);
  // The filling stops here, so the field stays at 0 instead of the 2 that an absent key would
  // give.
  EXPECT_EQ(info.hardware_version, 0);
  EXPECT_EQ(info.workingdist_near_mm, 0);

  // An array has no keys, so already the first lookup fails and the record stays at its defaults.
  info = Filled(nlohmann::json::array());
  EXPECT_EQ(info.serial_num, "");
}

class ZynqListingTest : public ZynqSimTest {};

TEST_F(ZynqListingTest, ListsTheSimulatedBoardIntoEveryField) {
  StartBoard();
  LogCapture log;
  std::vector<BrixInfo> infos(4);
  // Discovery does not supply a model name. Presetting it shows that the listing writes into the
  // caller's record field by field and leaves this one alone.
  infos[0].cameras[0].model_name = "kept";
  ASSERT_EQ(ListZynqBrixInfos(infos.data(), 4), 1);
  const BrixInfo& info = infos[0];
  EXPECT_EQ(info.serial_num, "ZB0001");
  EXPECT_EQ(info.product_id, "ZelkSolo");
  EXPECT_EQ(info.nickname, "sim");
  EXPECT_EQ(info.manufac_date, "20230101");
  EXPECT_EQ(info.fwversion, "zynq_fw_v2.3_20230101");
  EXPECT_EQ(info.status, 1);
  EXPECT_EQ(info.port_type, 2);
  EXPECT_EQ(info.camera_num, 2);
  EXPECT_EQ(info.cameras[0].index, 4);
  EXPECT_EQ(info.cameras[0].manufacturer, 2);
  EXPECT_EQ(info.cameras[0].port_type, 2);
  EXPECT_EQ(info.cameras[0].serial_number, "L0001");
  EXPECT_EQ(info.cameras[0].model_name, "kept");
  EXPECT_EQ(info.cameras[1].index, 2);
  EXPECT_EQ(info.cameras[1].serial_number, "R0001");
  EXPECT_EQ(info.dna, "0x00c0ffee");
  EXPECT_EQ(info.hardware_version, 2);
  EXPECT_EQ(info.projector_support_color, 15);
  EXPECT_EQ(info.projector_calibration_color, 8);
  EXPECT_EQ(info.projector_type, 1);
  EXPECT_TRUE(info.support_duet);
  EXPECT_TRUE(info.support_solo);
  EXPECT_TRUE(info.extended_capture_modes);
  EXPECT_EQ(info.workingdist_near_mm, 300);
  EXPECT_EQ(info.workingdist_far_mm, 600);
  EXPECT_EQ(info.network_method, 1);
  EXPECT_EQ(info.ip, kSimBoardIp);
  EXPECT_EQ(info.netmask, "255.255.255.0");
  EXPECT_EQ(info.gateway, "192.0.2.1");
  EXPECT_EQ(info.mac, "02:00:00:00:00:02");
  EXPECT_EQ(info.interface_ip, kHostIp);
  EXPECT_EQ(info.interface_netmask, "255.255.255.0");
  EXPECT_EQ(info.host_mac, "");
  EXPECT_EQ(info.interface_name, "zk0");
  EXPECT_EQ(info.usb_name, "");
  EXPECT_EQ(info.no_busy_mode, 0);
  // Records beyond the returned count are left untouched.
  EXPECT_EQ(infos[1].serial_num, "");
  EXPECT_TRUE(log.Mentions("ListZynqBrixInfos:device : ZB0001"));
  EXPECT_TRUE(log.Mentions("device version: 2"));
  // The board was opened for the listing and closed again.
  EXPECT_EQ(RequestsOf("Type_Kvsystem", "str_KvsystemCmd", "Dump").size(), 1u);
  EXPECT_EQ(sim.EventsOf("disconnect").size(), 1u);

  const auto ports = LastPortList();
  ASSERT_EQ(ports.size(), 1u);
  // Creation finds the port through the list the listing has just stored. It does not open the
  // board, which is why the factory store is still null.
  ZynqBrix* brix = ZynqBrixCreate(info);
  ASSERT_NE(brix, nullptr);
  EXPECT_FALSE(brix->IsOpen());
  EXPECT_EQ(brix->m_brix_info.serial_num, "ZB0001");
  EXPECT_TRUE(brix->m_factory_store.is_null());
  ZynqBrixDestroy(brix);
}

TEST_F(ZynqListingTest, BoardsThatCannotBeTalkedToKeepWhatDiscoveryTold) {
  StartBoard({"netmask=255.255.0.0"});
  LogCapture log;
  std::vector<BrixInfo> infos(2);
  ASSERT_EQ(ListZynqBrixInfos(infos.data(), 2), 1);
  const BrixInfo& info = infos[0];
  EXPECT_EQ(info.status, 3);
  EXPECT_EQ(info.serial_num, "ZB0001");
  EXPECT_EQ(info.product_id, "ZelkSolo");
  // Nickname and firmware version come from the factory store, which was not read; the serial
  // number, cameras and dna below were already known from discovery.
  EXPECT_EQ(info.nickname, "");
  EXPECT_EQ(info.fwversion, "");
  EXPECT_EQ(info.camera_num, 2);
  EXPECT_EQ(info.hardware_version, 2);
  EXPECT_EQ(info.cameras[0].serial_number, "L0001");
  EXPECT_EQ(info.cameras[1].manufacturer, 2);
  EXPECT_EQ(info.dna, "0x00c0ffee");
  EXPECT_EQ(info.netmask, "255.255.0.0");
  EXPECT_TRUE(info.support_duet);
  // Without a firmware version the date is 0, so the flag stays off.
  EXPECT_FALSE(info.extended_capture_modes);
  EXPECT_TRUE(RequestsOf("Type_Kvsystem").empty());
  EXPECT_TRUE(log.Mentions("ListZynqBrixInfos:device : ZB0001"));
  EXPECT_TRUE(log.Mentions("ListZynqBrixInfos:device status: 3"));
}

TEST_F(ZynqListingTest, MaxLimitsTheRecordsAndUnreadableBoardsAreLeftOut) {
  StartBoard({"two_boards=1"});
  std::vector<BrixInfo> infos(3);
  EXPECT_EQ(ListZynqBrixInfos(infos.data(), 0), 416);
  EXPECT_EQ(ListZynqBrixInfos(nullptr, 1), 417);
  EXPECT_EQ(ListZynqBrixInfos(infos.data(), 1), 1);
  // The limit applies to the records handed out and not to the remembered ports, so the second
  // board is in the list although no record was returned for it.
  EXPECT_EQ(LastPortList().size(), 2u);
  EXPECT_EQ(infos[1].serial_num, "");
  // The first simulator has to stop before one with other faults is started.
  sim.Stop();

  StartBoard({"fail_dump=2"});
  infos.assign(3, BrixInfo());
  // This board could be reached but its store could not be read. It is dropped from the result,
  // unlike a board with status 3, which is listed with what discovery knew.
  EXPECT_EQ(ListZynqBrixInfos(infos.data(), 3), 0);
  EXPECT_EQ(infos[0].ip, "");
}

TEST_F(ZynqListingTest, CreationFindsOnlyBoardsOfTheLatestListing) {
  StartBoard();
  std::vector<BrixInfo> infos(1);
  ASSERT_EQ(ListZynqBrixInfos(infos.data(), 1), 1);
  sim.Stop();
  std::vector<BrixInfo> none(1);
  // An empty listing replaces the remembered ports too, so a record from the earlier listing can
  // no longer be used for creation.
  ASSERT_EQ(ListZynqBrixInfos(none.data(), 1), 0);
  LogCapture log;
  EXPECT_EQ(ZynqBrixCreate(infos[0]), nullptr);
  EXPECT_TRUE(log.Mentions("ZynqBrixCreate:Device Not Found!"));

  ZYNQPort::PortInfo port = SimBoardPortInfo();
  // Puts the port into the list by hand, as the simulator has stopped. The last creation below
  // still succeeds, since it needs the list and not a running board.
  SetLastPortList({port});
  BrixInfo usb_named = infos[0];
  // A record of port type 1 is looked up by its USB name, and the list holds just a network port.
  usb_named.port_type = 1;
  usb_named.usb_name = "USB12";
  EXPECT_EQ(ZynqBrixCreate(usb_named), nullptr);
  BrixInfo other = infos[0];
  // Port type 0 matches no kind of port, even though the address in the record is right.
  other.port_type = 0;
  EXPECT_EQ(ZynqBrixCreate(other), nullptr);
  ZynqBrix* brix = ZynqBrixCreate(infos[0]);
  EXPECT_NE(brix, nullptr);
  ZynqBrixDestroy(brix);
  // The list outlives the test, so it is emptied for the tests that run after this one.
  SetLastPortList({});
}

}  // namespace
}  // namespace Zelk
