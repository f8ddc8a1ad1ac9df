/*
 * Checks how the device table carries its entries from one scan to the next and how a DeviceHandle
 * loads and saves the user document. Each test feeds made-up scan results through FakeScanScope
 * and compares the handles that come back; where a device has to be opened, a simulated serial
 * board stands behind its path. A serial number identifies a device across scans, "FFFFFFFF"
 * counts as having none, and an open device outlives a scan that misses it.
 */
#include "board/pelto/device_system.h"

#include <gtest/gtest.h>

#include "support/device_table_fixture.h"
#include "support/log_capture.h"

namespace Zelk::BRIX {
namespace {

using Pelto::Testing::SimulatedOlderDevice;
using Testing::FakeScanScope;
using Testing::Same;
using Testing::Scanned;

// Asks a copy, so that a const handle taken from a list can be passed. The result code is not
// looked at: if the call fails, the text is whatever info holds then.
std::string SerialAt(const DeviceHandle& handle) {
  DeviceBoardInfo info;
  DeviceHandle copy = handle;
  copy.GetBoardInfo(&info);
  return info.serialNum;
}

// Four scans' worth of identity rules in one run: S1 and S2 keep their handles, the closed device
// without a serial gets a new one, and an empty scan ends the handles that were still valid.
TEST(DeviceTable, RefreshKeepsHandlesOfDevicesFoundAgain) {
  FakeScanScope scope;
  LogCapture log;
  const auto first = scope.List({Scanned("/dev/a", "S1"), Scanned("/dev/b", "S2"), Scanned("/dev/c", "FFFFFFFF"),
                                 Scanned("/dev/a", "S1")});
  ASSERT_EQ(first.size(), 3u);  // the repeated record makes no second entry
  // The latest allocation comes first.
  EXPECT_EQ(SerialAt(first[0]), "FFFFFFFF");
  EXPECT_EQ(SerialAt(first[1]), "S2");
  EXPECT_EQ(SerialAt(first[2]), "S1");
  EXPECT_TRUE(log.Has("info|ListDevices:Device serialNum: \"S1\""));

  // Same serial and path but another product ID: the handle must stay the same while the data
  // behind it is replaced, so P2 is read through it below.
  auto changed = Scanned("/dev/b", "S2");
  changed.document["Board"]["productID"] = "P2";
  const auto second = scope.List({Scanned("/dev/a", "S1"), changed, Scanned("/dev/c", "FFFFFFFF")});
  ASSERT_EQ(second.size(), 3u);
  EXPECT_TRUE(Same(second[2], first[2]));
  EXPECT_TRUE(Same(second[1], first[1]));
  DeviceBoardInfo info;
  DeviceHandle b = second[1];
  ASSERT_EQ(b.GetBoardInfo(&info), 0);
  EXPECT_EQ(info.productID, "P2");
  // A device without a serial gets a new handle at every scan that finds one.
  EXPECT_FALSE(first[0].IsValid());
  EXPECT_TRUE(second[0].IsValid());

  const auto none = scope.List({});
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(second[1].IsValid());
  EXPECT_NE(log.Text().find("info|BRIXSystemRefreshDevices:Deallocate : sid:"), std::string::npos);
}

// The table holds sixteen devices. One is open and absent from the second scan, so it keeps its
// slot; of the new serials S0 to S15, fifteen fit (1 + 15 = 16) and the last one meets a full
// table, which is logged as a warning and does not fail the listing.
TEST(DeviceTable, SixteenAtMost) {
  SimulatedOlderDevice board(Pelto::kDevicePortSerial, {});
  ASSERT_TRUE(board.Ready());
  FakeScanScope scope;
  auto listed = scope.List({Scanned(board.PtyPath(), "OPEN")});
  ASSERT_EQ(listed.size(), 1u);
  DeviceHandle open = listed[0];
  ASSERT_EQ(open.Open(true), 0);
  std::vector<Pelto::ScannedDevice> many;
  for (int i = 0; i < 16; ++i) many.push_back(Scanned("/dev/x" + std::to_string(i), "S" + std::to_string(i)));
  LogCapture log;
  // The open device keeps its slot; fifteen of the sixteen new ones fit.
  EXPECT_EQ(scope.List(many).size(), 16u);
  EXPECT_TRUE(open.IsOpen());
  EXPECT_TRUE(log.Has("warning|Allocate:The system is used up!"));
  EXPECT_TRUE(log.Has("info|BRIXSystemRefreshDevices:Allocate : sid:0 gid:0"));
}

TEST(DeviceTable, OpenDevicesStayAndDevicesWithoutSerialKeepTheirConnection) {
  SimulatedOlderDevice serial_board(Pelto::kDevicePortSerial, {});
  SimulatedOlderDevice blank_board(Pelto::kDevicePortSerial, {});
  ASSERT_TRUE(serial_board.Ready() && blank_board.Ready());
  FakeScanScope scope;
  auto with_serial = Scanned(serial_board.PtyPath(), "S1");
  auto without = Scanned(blank_board.PtyPath(), "FFFFFFFF");
  const auto listed = scope.List({with_serial, without});
  ASSERT_EQ(listed.size(), 2u);
  // The latest allocation comes first, so the board scanned second is at index 0.
  DeviceHandle blank = listed[0];
  DeviceHandle named = listed[1];
  ASSERT_EQ(named.Open(false), 0);
  ASSERT_EQ(blank.Open(false), 0);
  EXPECT_EQ(named.Open(false), 1);  // already open

  // Not found, but open: kept.
  auto again = scope.List({Scanned("/dev/other", "FFFFFFFF"), without});
  // Three entries: the open S1 that was not found, the open board without a serial, matched by its
  // path, and the newly found /dev/other.
  ASSERT_EQ(again.size(), 3u);
  EXPECT_TRUE(named.IsOpen());
  // Found again on the same line while open: the same handle, still connected.
  EXPECT_TRUE(blank.IsOpen());
  int status = 0;
  EXPECT_EQ(blank.ProjectorGetStatus(&status), 0);
  EXPECT_EQ(status, 1);

  // Open and Close return 1 when there is nothing to change, as opposed to 0 for a change made.
  // Once both boards are closed, the empty scan below can remove them.
  EXPECT_EQ(named.Close(), 0);
  EXPECT_EQ(named.Close(), 1);
  EXPECT_EQ(blank.Close(), 0);
  EXPECT_TRUE(scope.List({}).empty());
}

// Follows the user document through two sessions. The first changes nothing and must cause no file
// write (request 3); the second sets the brightness, which adds a key to the document and so
// causes exactly one write at Close.
TEST(DeviceTable, UserDocumentLoadedAtOpenAndWrittenBackWhenChanged) {
  SimulatedOlderDevice board(Pelto::kDevicePortSerial, {"--udata", R"({"Highlevel":{"k":1}})"});
  ASSERT_TRUE(board.Ready());
  FakeScanScope scope;
  auto device = Scanned(board.PtyPath(), "S1");
  device.document["LM"] = {{"UseColor", 2}};
  auto listed = scope.List({device});
  ASSERT_EQ(listed.size(), 1u);
  DeviceHandle handle = listed[0];
  ASSERT_EQ(handle.Open(false), 0);
  ASSERT_NE(handle.GetUserData(), nullptr);
  EXPECT_EQ((*handle.GetUserData())["Highlevel"]["k"], 1);
  // The calibration colour is re-applied at open.
  ASSERT_EQ(board.RequestsOf(11).size(), 1u);
  EXPECT_EQ(board.RequestsOf(11)[0]["payload"], "02");
  ASSERT_EQ(handle.Close(), 0);
  EXPECT_TRUE(board.RequestsOf(3).empty());  // unchanged: not written

  ASSERT_EQ(handle.Open(false), 0);
  ASSERT_EQ(handle.LMSetBrightness(200), 0);
  ASSERT_EQ(handle.Close(), 0);
  const auto writes = board.RequestsOf(3);
  ASSERT_EQ(writes.size(), 1u);
  const std::string text = R"({"Highlevel":{"k":1},"LM_Brightness_int":200})";
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  // The first 38 hex digits are skipped: they are the 19 bytes in front of the data in a file
  // write. What follows is the document's text and one zero byte that ends it.
  EXPECT_EQ(writes[0]["payload"].get<std::string>().substr(38), Pelto::Testing::Hex(bytes) + "00");
}

// The board holds no user document here. Setting the brightness still succeeds, but Close must not
// create a document on the board from that single value.
TEST(DeviceTable, MissingUserDocumentIsNeverWrittenBack) {
  SimulatedOlderDevice board(Pelto::kDevicePortSerial, {});
  ASSERT_TRUE(board.Ready());
  FakeScanScope scope;
  auto listed = scope.List({Scanned(board.PtyPath(), "S1")});
  ASSERT_EQ(listed.size(), 1u);
  DeviceHandle handle = listed[0];
  ASSERT_EQ(handle.Open(false), 0);
  EXPECT_TRUE(board.RequestsOf(11).empty());  // colour not re-applied
  ASSERT_EQ(handle.LMSetBrightness(10), 0);
  ASSERT_EQ(handle.Close(), 0);
  EXPECT_TRUE(board.RequestsOf(3).empty());
  EXPECT_EQ(handle.GetUserData(), nullptr);
}

}  // namespace
}  // namespace Zelk::BRIX
