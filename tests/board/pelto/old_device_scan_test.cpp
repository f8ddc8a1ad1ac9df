/*
 * Runs OldDeviceImpl::Scan against a simulated network board and checks both halves of what it
 * lists: the record, with port, firmware and sector size, and the JSON document, with serials and
 * camera data. A document that is missing, damaged or refused does not hide the board; it is
 * listed with the default document, whose serial is "FFFFFFFF". The remaining tests cover a scan
 * with no line selected and the helpers that build and check the document. Tests that need the
 * network board are skipped outside the test namespace.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "board/pelto/old_device.h"
#include "support/log_capture.h"
#include "support/older_device_fixture.h"

namespace Zelk::Pelto {
namespace {

using Testing::InTestNamespace;
using Testing::SimulatedOlderDevice;

// One board setup and what the scan must report for it; knobs are the simulator's command-line
// options.
struct ScanCase {
  const char* name;
  std::vector<std::string> knobs;
  const char* serial;   // "Board"."serialNum" of the listed document
  const char* left_sn;  // "CameraInfo_Left"."sn"
  // The size the record must carry afterwards: 4096 as a rule, 1024 when the board cannot be
  // asked, 0 when its answer was refused.
  uint32_t sector_size;
  // Whether the scan must have found image 08 valid.
  bool image08;
  const char* message;  // a record the scan must log, or null
};

class OldDeviceScan : public testing::TestWithParam<ScanCase> {};

// The array has room for four devices, so a count of 1 shows that the board was not listed twice.
// Port and firmware values are the same in each case; the serials, sector size, image flag and log
// message come from the parameter.
TEST_P(OldDeviceScan, ListsTheNetworkBoard) {
  if (!InTestNamespace()) GTEST_SKIP() << "needs the test namespace";
  const ScanCase& c = GetParam();
  SimulatedOlderDevice sim(kDevicePortTcp, c.knobs);
  ASSERT_TRUE(sim.Ready());
  LogCapture log;
  std::vector<ScannedDevice> found(4);
  int count = 0;
  ASSERT_EQ(OldDeviceImpl::Scan(found.data(), 4, &count, ListDeviceOption_GigE), BrixResult_Success);
  ASSERT_EQ(count, 1);
  const ScannedDevice& d = found[0];
  EXPECT_STREQ(d.record.name, "192.0.2.2");
  EXPECT_EQ(d.record.kind, kDevicePortTcp);
  EXPECT_TRUE(d.record.socket.reachable);
  EXPECT_EQ(d.record.dna, 0x0123456789ABCDEFull);
  EXPECT_EQ(d.record.fw_date, 20210101u);
  EXPECT_EQ(d.record.fw_version, 0x0105u);
  EXPECT_EQ(d.record.sector_size, c.sector_size);
  EXPECT_EQ(d.document["Board"]["serialNum"], c.serial);
  EXPECT_EQ(d.document["CameraInfo_Left"]["sn"], c.left_sn);
  EXPECT_EQ(d.record.image08_valid, c.image08);
  if (c.message != nullptr) {
    EXPECT_TRUE(log.Has(c.message)) << log.Text();
  }
}

// The cases vary one thing at a time. A legacy record that is intact is converted, so the serial
// survives; a damaged one gives the default document and no image. Blank images clear the image
// flag while the document is still read. Without the sector query the scan goes on with 1024 and
// still reads the files. A refused sector size is recorded as 0 and the document stays at its
// default, although the board does have the serial SN-7.
INSTANTIATE_TEST_SUITE_P(
    Older, OldDeviceScan,
    testing::Values(
        ScanCase{"json", {"--serial", "SN-7"}, "SN-7", "L100", 4096, true, nullptr},
        ScanCase{"legacy_record",
                 {"--serial", "SN-7", "--ddata", "legacy", "--camera-type", "2"},
                 "SN-7",
                 "00123",
                 4096,
                 true,
                 "debug|Scan:DDATA is not Json format! "},
        ScanCase{"legacy_record_damaged",
                 {"--serial", "SN-7", "--ddata", "legacy-bad"},
                 "FFFFFFFF",
                 "",
                 4096,
                 false,
                 "error|Scan:name: 192.0.2.2 is not configured!"},
        ScanCase{"no_ddata", {}, "FFFFFFFF", "", 4096, false, nullptr},
        ScanCase{"blank_images", {"--serial", "SN-7", "--images", "blank"}, "SN-7", "L100", 4096, false, nullptr},
        ScanCase{"sector_query_not_supported",
                 {"--serial", "SN-7", "--no-sector-query"},
                 "SN-7",
                 "L100",
                 1024,
                 true,
                 nullptr},
        // A sector size of 0 or beyond a frame leaves the files unread instead of dividing by
        // zero or overflowing the frame.
        ScanCase{"sector_size_zero",
                 {"--serial", "SN-7", "--sector-size", "0"},
                 "FFFFFFFF",
                 "",
                 0,
                 false,
                 "error|Scan:sector size 0 is not supported"},
        ScanCase{"sector_size_huge",
                 {"--serial", "SN-7", "--sector-size", "70000"},
                 "FFFFFFFF",
                 "",
                 0,
                 false,
                 "error|Scan:sector size 70000 is not supported"}),
    [](const testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

// A board's document nested hundreds of thousands of levels deep ends no process: it is refused
// while parsing, and the board is listed with the default document.
TEST(OldDeviceScanRules, DeeplyNestedDocumentGivesTheDefault) {
  if (!InTestNamespace()) GTEST_SKIP() << "needs the test namespace";
  // mkstemp replaces the X's in place, so the array must be writable. It also creates the file;
  // its descriptor is closed at once because the text is written through a stream opened by name.
  char path[] = "/tmp/zelk-deep-ddata-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  constexpr int kLevels = 200000;
  // Apart from its depth the text is well-formed: "x" holds 200000 nested objects around the
  // number 1, as many closing braces follow, and one more closes "Board". The serial "DEEP" would
  // show up below if the document were accepted.
  std::string text = R"({"Board":{"serialNum":"DEEP","x":)";
  for (int i = 0; i < kLevels; ++i) text += R"({"a":)";
  text += "1" + std::string(kLevels, '}') + R"(},"CameraInfo_Left":{"sn":"L"},"CameraInfo_Right":{"sn":"R"}})";
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before the simulator starts. The zero byte ends the document.
  std::ofstream(path, std::ios::binary) << text << '\0';
  SimulatedOlderDevice sim(kDevicePortTcp, {"--file", std::string("DDATA=") + path});
  ASSERT_TRUE(sim.Ready());
  LogCapture log;
  std::vector<ScannedDevice> found(4);
  int count = 0;
  ASSERT_EQ(OldDeviceImpl::Scan(found.data(), 4, &count, ListDeviceOption_GigE), BrixResult_Success);
  // Removed after the scan, so the file is there for as long as the simulator may have to read it.
  unlink(path);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(found[0].document["Board"]["serialNum"], "FFFFFFFF");
  EXPECT_TRUE(log.Has("error|Scan:name: 192.0.2.2 is not configured!"));
}

// With no option set, the scan fails with an I/O error and resets count from 5 to 0, yet logs the
// time for both lines. A null count is refused even when options are given.
TEST(OldDeviceScanRules, NothingProbedWithoutOptions) {
  LogCapture log;
  ScannedDevice found[2];
  int count = 5;
  EXPECT_EQ(OldDeviceImpl::Scan(found, 2, &count, 0), BrixResult_IoError);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(log.Has("info|Scan:OldDeviceImpl Not found!"));
  EXPECT_NE(log.Text().find("ListDevices (ListDeviceOption_USB)Time Cost:"), std::string::npos);
  EXPECT_NE(log.Text().find("ListDevices (ListDeviceOption_GigE)Time Cost:"), std::string::npos);
  EXPECT_EQ(OldDeviceImpl::Scan(found, 2, nullptr, 3), BrixResult_Failure);
}

TEST(OldDeviceData, DefaultDocumentAndJsonCheck) {
  // Starts with a foreign key to show that the reset replaces the content instead of adding to it.
  // nlohmann::json keeps object keys sorted, which makes the comparison with a fixed text below
  // reliable.
  nlohmann::json document = {{"x", 1}};
  ASSERT_TRUE(ResetDeviceData(&document));
  EXPECT_EQ(
      document.dump(),
      R"({"Board":{"manufacDate":"","model":0,"productID":"","serialNum":"FFFFFFFF"},)"
      R"("CameraInfo_Left":{"cameraIndex":0,"cameraParam31415926535A":"","cameraParam31415926Norm":"","cameraType":0,"sn":""},)"
      R"("CameraInfo_Right":{"cameraIndex":0,"cameraParam31415926535A":"","cameraParam31415926Norm":"","cameraType":0,"sn":""},)"
      R"("cameraNum":0})");
  EXPECT_TRUE(CheckDdataIsJsonFormat(document));
  LogCapture log;
  // One missing key is enough to fail the check, and the message names both section and key. For
  // an empty object the first section looked for, "Board", is the one reported.
  document["CameraInfo_Right"].erase("sn");
  EXPECT_FALSE(CheckDdataIsJsonFormat(document));
  EXPECT_TRUE(log.Has("error|CheckDdataIsJsonFormat:CameraInfo_Right sn not found!"));
  EXPECT_FALSE(CheckDdataIsJsonFormat(nlohmann::json::object()));
  EXPECT_TRUE(log.Has("error|CheckDdataIsJsonFormat:Board not found!"));
  // A serial of another type is no serial: no image read, no crash.
  document["CameraInfo_Left"]["sn"] = 5;
  EXPECT_FALSE(CheckImage08(DevicePort{}, 4096, document));
}

}  // namespace
}  // namespace Zelk::Pelto
