/*
 * Exercises PeltoBrix, the board object over the device table, along the path a caller takes: list
 * the boards, create an object from a listed record, open, trigger and close. The fixture puts a
 * simulated serial board behind a made-up scan result, so tests can check the returned values as
 * well as the requests that reached the board. Further tests cover the range checks before a
 * trigger, the calibration texts, boards without a serial and how the listing fills the caller's
 * array.
 */
#include "board/pelto/pelto_brix.h"

#include <gtest/gtest.h>

#include "board/brix_factory.h"
#include "support/device_table_fixture.h"
#include "support/log_capture.h"

namespace Zelk {
namespace {

using BRIX::Testing::FakeScanScope;
using BRIX::Testing::Scanned;
using Pelto::Testing::SimulatedOlderDevice;

// One serial-line board listed through the older listing and created from its record.
class PeltoBrixTest : public testing::Test {
 protected:
  // The order matters: the scan record needs the running board's path, and BrixCreate finds a
  // board that the listing has put into the table. The document, firmware version and DNA are set
  // before the listing, since the record is filled from them.
  void Start(std::vector<std::string> knobs, nlohmann::json lm = {{"UseColor", 2}, {"SupportColor", 15}}) {
    board_ = std::make_unique<SimulatedOlderDevice>(Pelto::kDevicePortSerial, std::move(knobs));
    ASSERT_TRUE(board_->Ready());
    auto device = Scanned(board_->PtyPath(), "PB-1");
    device.document["LM"] = lm;
    device.record.fw_version = 0x12345678;
    device.record.dna = 0xABC;
    scope_ = std::make_unique<FakeScanScope>();
    BrixInfo infos[1];
    FakeScanResultsSet(device);
    ASSERT_EQ(ListPeltoBrixInfos(infos, 1), 1);
    info_ = infos[0];
    brix_ = BrixCreate(info_);
    ASSERT_NE(brix_, nullptr);
  }
  // Makes this device the sole result of the next scan; nothing is listed until ListPeltoBrixInfos
  // is called.
  static void FakeScanResultsSet(const Pelto::ScannedDevice& device) { BRIX::Testing::FakeScanResults() = {device}; }
  // Closing an object that is not open returns 0, so tests need not track the state. The object
  // goes before the scan scope, and the simulator last, with the fixture's members. Both checks
  // also hold when Start was not completed.
  void TearDown() override {
    if (brix_ != nullptr) {
      brix_->Close();
      BrixDestroy(brix_);
    }
    scope_.reset();
  }
  std::unique_ptr<SimulatedOlderDevice> board_;
  std::unique_ptr<FakeScanScope> scope_;
  BrixInfo info_;
  Brix* brix_ = nullptr;
};

TEST_F(PeltoBrixTest, ListedRecord) {
  Start({});
  EXPECT_EQ(info_.serial_num, "PB-1");
  EXPECT_EQ(info_.hardware_version, 1);
  EXPECT_EQ(info_.port_type, 1);
  EXPECT_EQ(info_.status, 1);
  EXPECT_EQ(info_.usb_name, board_->PtyPath());
  // The version text takes the date without its century and the low 24 bits of the firmware
  // version in hex: 0x12345678 gives 345678.
  EXPECT_EQ(info_.fwversion, "v1.0.0_pelto-210101-345678");
  EXPECT_EQ(info_.dna, "ABC");
  EXPECT_EQ(info_.projector_support_color, 7);  // 15 before 2021-12-01
  EXPECT_EQ(info_.projector_calibration_color, 2);
  EXPECT_EQ(info_.cameras[0].index, 4);
  EXPECT_EQ(info_.cameras[0].serial_number, "L1");
  EXPECT_EQ(info_.cameras[1].manufacturer, 3);
  EXPECT_EQ(info_.camera_num, 2);
  EXPECT_FALSE(info_.extended_capture_modes);
}

TEST_F(PeltoBrixTest, OpenTriggerStatusAndClose) {
  Start({"--udata", "{}", "--stuck-running"});  // still running when asked, however slow the machine
  // Before Open a trigger is refused with its own result code.
  EXPECT_EQ(brix_->TriggerCameraAndProjector(), BRIX::kResultNotOpen);
  LogCapture log;
  ASSERT_EQ(brix_->Open(), 0);
  EXPECT_TRUE(brix_->IsOpen());
  EXPECT_TRUE(log.Has("warning|Open:Highlevel not found!"));
  // Open takes the colour from the document's UseColor, so a caller who sets none triggers with
  // the calibration colour.
  EXPECT_EQ(brix_->m_brix_settings.color, 2);

  // The two triggers use the same settings. A trigger sends a setting when it differs from what
  // was last applied, so the second one sends no brightness again.
  brix_->m_brix_settings.patterns_num = 3;
  brix_->m_brix_settings.cameras = 6;
  brix_->m_brix_settings.brightness = 100;
  ASSERT_EQ(brix_->TriggerCameraAndProjector(), 0);
  ASSERT_EQ(brix_->TriggerCameraAndProjector(), 0);
  // Brightness sent once; colour 2 already applied at open; exposure unchanged.
  EXPECT_EQ(board_->RequestsOf(6).size(), 1u);
  EXPECT_EQ(board_->RequestsOf(8).size(), 1u);  // the re-send at open only
  int32_t status = 0;
  EXPECT_EQ(brix_->GetTriggerStatus(&status), 0);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(brix_->StopTrigger(), 0);
  EXPECT_EQ(brix_->GetTriggerStatus(&status), 0);
  EXPECT_EQ(status, 1);
  float degrees = 0;
  EXPECT_EQ(brix_->GetTemperature(0, &degrees), 0);
  EXPECT_FLOAT_EQ(degrees, 34.5f);
  // Index 0 is the one sensor this board reports; another index is refused.
  EXPECT_EQ(brix_->GetTemperature(1, &degrees), BrixResult_NotSupported);

  // The parameter changes the user document in memory, and Close writes it to the board as "k":5.
  ASSERT_EQ(brix_->SetParameter("k", 5), 0);
  ASSERT_EQ(brix_->Close(), 0);
  EXPECT_FALSE(brix_->IsOpen());
  const auto writes = board_->RequestsOf(3);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_NE(writes[0]["payload"].get<std::string>().find(Pelto::Testing::Hex({'"', 'k', '"', ':', '5'})),
            std::string::npos);
  // A second Close succeeds here, unlike on a DeviceHandle, where it returns 1.
  EXPECT_EQ(brix_->Close(), 0);
}

// One set of trigger settings and its expected result; camera_trigger selects between the trigger
// with cameras and the projector-only one. A null message means that no log record is looked for.
struct SettingsCase {
  const char* name;
  bool camera_trigger;
  int32_t color, brightness, exposure;
  int expected;
  const char* message;
};

// WithParamInterface adds the parameter to the existing fixture, so these tests share its Start
// and TearDown.
class PeltoBrixSettings : public PeltoBrixTest, public testing::WithParamInterface<SettingsCase> {};

TEST_P(PeltoBrixSettings, RangeChecks) {
  const SettingsCase& c = GetParam();
  Start({"--run-status", "2"});
  ASSERT_EQ(brix_->Open(), 0);
  LogCapture log;
  // Two patterns in each case, so the results depend on the other three settings and the kind of
  // trigger.
  brix_->m_brix_settings.patterns_num = 2;
  brix_->m_brix_settings.color = c.color;
  brix_->m_brix_settings.brightness = c.brightness;
  brix_->m_brix_settings.exposure_us = c.exposure;
  const int result = c.camera_trigger ? brix_->TriggerCameraAndProjector() : brix_->TriggerProjector();
  EXPECT_EQ(result, c.expected);
  if (c.message != nullptr) {
    EXPECT_TRUE(log.Has(c.message)) << log.Text();
  }
}

// Both triggers refuse with 416 but differ in one limit: with colour 8 an exposure of 5000 is too
// short for the trigger with cameras and accepted for the projector alone. With colour 2 the
// projector alone refuses 2999. At the upper end, 4000001 is refused outright, whereas the 2000000
// of the next test is accepted and limited.
INSTANTIATE_TEST_SUITE_P(
    Older, PeltoBrixSettings,
    testing::Values(SettingsCase{"camera_brightness_0", true, 2, 0, 6000, 416,
                                 "error|TriggerCameraAndProjector:m_brix_settings.brightness 0 is error"},
                    // The projector-only trigger tests the brightness as well: 0 or 300 would reach the
                    // board as another byte.
                    SettingsCase{"projector_brightness_0", false, 2, 0, 6000, 416,
                                 "error|TriggerProjector:m_brix_settings.brightness 0 is error"},
                    SettingsCase{"projector_brightness_300", false, 2, 300, 6000, 416,
                                 "error|TriggerProjector:m_brix_settings.brightness 300 is error"},
                    SettingsCase{"camera_white_5000", true, 8, 240, 5000, 416,
                                 "error|TriggerCameraAndProjector:m_brix_settings.exposure_us 5000 is error"},
                    SettingsCase{"projector_white_5000", false, 8, 240, 5000, 0, nullptr},
                    SettingsCase{"projector_2999", false, 2, 240, 2999, 416,
                                 "error|TriggerProjector:m_brix_settings.exposure_us 2999 is error"},
                    SettingsCase{"too_many_patterns_guard", true, 2, 240, 4000001, 416, nullptr}),
    [](const testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

TEST_F(PeltoBrixTest, LongExposureIsRecordedAsTheBoardHasIt) {
  Start({});
  ASSERT_EQ(brix_->Open(), 0);
  // The applied settings belong to PeltoBrix and are out of reach through the Brix pointer.
  auto* board = static_cast<PeltoBrix*>(brix_);
  board->m_brix_settings.exposure_us = 2000000;
  LogCapture log;
  ASSERT_EQ(brix_->TriggerProjector(), 0);
  // The applied settings must hold the limited value that was sent, not the requested one, because
  // they stand for what the board has. The caller learns of the limit through the warning.
  EXPECT_EQ(board->m_applied_settings.exposure_us, 1000000);
  EXPECT_EQ(board_->RequestsOf(8).back()["payload"], "40420f00");
  EXPECT_TRUE(log.Has("warning|TriggerProjector:exposure_us 2000000 limited to 1000000"));
}

TEST_F(PeltoBrixTest, CalibrationTexts) {
  Start({});
  CalibrationInfo info;
  // Camera 2 is the right one and 4 the left. Its texts come from the listed document, so they can
  // be read before Open.
  ASSERT_EQ(brix_->GetCalibrationInfo(2, &info), 0);
  EXPECT_EQ(info.param_norm, "rn");
  EXPECT_EQ(info.param_535a, "ra");
  ASSERT_EQ(brix_->Open(), 0);
  // Changing a text rewrites the board's DDATA file, and the new text can be read back at once.
  ASSERT_EQ(brix_->SetCalibrationInfo({4, "new-norm", "new-535a"}), 0);
  ASSERT_EQ(brix_->GetCalibrationInfo(4, &info), 0);
  EXPECT_EQ(info.param_norm, "new-norm");
  ASSERT_FALSE(board_->RequestsOf(3).empty());
  EXPECT_EQ(board_->RequestsOf(3)[0]["payload"].get<std::string>().substr(0, 10), "4444415441");  // DDATA
  // Three refusals in the order of the checks: a first field of 0 is not supported, a netmask with
  // a gap in its ones is bad data even on a serial board, and a valid request then fails because
  // of the port.
  BrixNetworkConfig config{0, "192.0.2.9", "255.255.255.0", ""};
  EXPECT_EQ(brix_->SetIp(config), BrixResult_NotSupported);
  config = {1, "192.0.2.9", "255.0.255.0", ""};
  EXPECT_EQ(brix_->SetIp(config), BrixResult_BadData);
  config = {1, "192.0.2.9", "255.255.255.0", ""};
  EXPECT_EQ(brix_->SetIp(config), BRIX::kResultOutOfRange);  // a serial board has no address
}

TEST_F(PeltoBrixTest, FailedCalibrationReadIsNoSuccess) {
  Start({});
  // A document whose texts cannot be read.
  auto device = Scanned(board_->PtyPath(), "PB-1");
  device.document["CameraInfo_Right"].erase("cameraParam31415926Norm");
  FakeScanResultsSet(device);
  BrixInfo infos[1];
  // The repeated scan finds the same serial, so brix_ keeps its slot and now sees the document
  // without the right camera's text.
  ASSERT_EQ(ListPeltoBrixInfos(infos, 1), 1);
  CalibrationInfo info;
  EXPECT_EQ(brix_->GetCalibrationInfo(2, &info), BrixResult_Failure);
  EXPECT_TRUE(info.param_norm.empty());
}

// Two boards share the serial "FFFFFFFF", so the serial cannot tell them apart. The device path in
// the record decides, and a path that was not listed gives a null pointer even though the serial
// matches.
TEST(PeltoBrixCreate, BoardsWithoutSerialAreFoundByAddress) {
  FakeScanScope scope;
  BRIX::Testing::FakeScanResults() = {Scanned("/dev/one", "FFFFFFFF"), Scanned("/dev/two", "FFFFFFFF")};
  BrixInfo infos[16];
  ASSERT_EQ(ListPeltoBrixInfos(infos, 16), 2);
  for (int i = 0; i < 2; ++i) {
    Brix* brix = BrixCreate(infos[i]);
    ASSERT_NE(brix, nullptr);
    BRIX::DevicePortInfo port;
    static_cast<PeltoBrix*>(brix)->m_handle.GetPortInfo(&port);
    EXPECT_EQ(std::string(port.serial.name), infos[i].usb_name);
    BrixDestroy(brix);
  }
  BrixInfo stranger = infos[0];
  stranger.usb_name = "/dev/three";
  LogCapture log;
  EXPECT_EQ(BrixCreate(stranger), nullptr);
  EXPECT_TRUE(log.Has("warning|PeltoBrixCreate:Device Not Found!"));
}

}  // namespace
}  // namespace Zelk

namespace Zelk {
namespace {

// Three boards are found and the caller has room for two. The return value counts the records
// written, here C and B, while LastPeltoList keeps the full list. A null array gives 0.
TEST(ListPeltoBrixInfos, StopsAtTheCallersCapacity) {
  BRIX::Testing::FakeScanScope scope;
  BRIX::Testing::FakeScanResults() = {BRIX::Testing::Scanned("/dev/a", "A"), BRIX::Testing::Scanned("/dev/b", "B"),
                                      BRIX::Testing::Scanned("/dev/c", "C")};
  std::vector<BrixInfo> infos(2);
  EXPECT_EQ(ListPeltoBrixInfos(infos.data(), 2), 2);
  EXPECT_EQ(LastPeltoList().size(), 3u);
  EXPECT_EQ(infos[0].serial_num, "C");  // the latest allocation first
  EXPECT_EQ(ListPeltoBrixInfos(nullptr, 2), 0);
}

// Texts of an older board's record are bytes; listed, they are UTF-8 with the bad bytes replaced.
TEST(ListPeltoBrixInfos, BoardTextsThatAreNoUtf8AreListedReplaced) {
  // Filled with zeros, so the serial ends after the three bytes set below.
  std::vector<uint8_t> record(Pelto::kLegacyDeviceDataSize, 0);
  record[0] = 'S';
  // 0xC3 announces a two-byte character, but 0x28, the opening parenthesis, cannot continue it.
  // The first byte alone is therefore replaced by U+FFFD, EF BF BD in UTF-8, and the parenthesis
  // stays.
  record[1] = 0xC3;
  record[2] = 0x28;
  auto device = BRIX::Testing::Scanned("/dev/a", "unused");
  ASSERT_TRUE(Pelto::ConvertOldDeviceData(record.data(), &device.document));
  BRIX::Testing::FakeScanScope scope;
  BRIX::Testing::FakeScanResults() = {device};
  LogCapture log;
  BrixInfo infos[1];
  // nlohmann::json by default throws when it has to write out a string that is not UTF-8, so
  // listing and logging such a serial depends on the replacement.
  ASSERT_EQ(ListPeltoBrixInfos(infos, 1), 1);
  EXPECT_EQ(infos[0].serial_num, "S\xEF\xBF\xBD(");
  EXPECT_TRUE(log.Has("info|ListDevices:Device serialNum: \"S\xEF\xBF\xBD(\""));
}

}  // namespace
}  // namespace Zelk
