/*
 * Uses the process-wide device table from several threads at once: background threads list devices
 * in a loop while the main thread opens, queries and closes one listed board, first through a
 * DeviceHandle and then through a Brix object. The listers run until using_board turns false.
 * Problems inside the loops are counted instead of asserted, and the counts are compared with zero
 * after both listers have been joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "board/brix_factory.h"
#include "board/pelto/device_system.h"
#include "board/pelto/pelto_brix.h"
#include "support/device_table_fixture.h"

namespace Zelk::BRIX {
namespace {

using Pelto::Testing::SimulatedOlderDevice;
using Testing::FakeScanResults;
using Testing::FakeScanScope;
using Testing::Same;
using Testing::Scanned;

// The table is process-wide: one thread lists while another drives a listed board through the
// device interface and the board object.
TEST(DeviceTableConcurrency, ListingWhileAnotherThreadUsesTheBoard) {
  SimulatedOlderDevice board(Pelto::kDevicePortSerial, {"--udata", R"({"Highlevel":{"k":1}})"});
  ASSERT_TRUE(board.Ready());
  FakeScanScope scope;
  const auto listed = scope.List({Scanned(board.PtyPath(), "S1"), Scanned("/dev/other", "S2")});
  ASSERT_EQ(listed.size(), 2u);
  // The latest allocation is listed first, so S1, scanned before S2, sits at index 1. infos[1]
  // further down is S1 for the same reason.
  const DeviceHandle handle = listed[1];

  std::atomic<bool> using_board{true};
  // Atomic because the lister thread adds to it; failures below is a plain int since the main
  // thread alone touches it.
  std::atomic<int> lost{0};
  std::thread lister([&] {
    while (using_board.load()) {
      std::vector<DeviceHandle> handles;
      ListDevices(&handles, 3);
      bool found = false;
      // A refresh that runs beside an open or close must neither drop the board nor give it a new
      // handle, so a listing without this same handle counts as lost.
      for (const DeviceHandle& h : handles) found = found || Same(h, handle);
      if (!found) ++lost;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  int failures = 0;
  for (int round = 0; round < 5; ++round) {
    DeviceHandle device = handle;
    DeviceBoardInfo info;
    DeviceCameraInfo camera;
    std::string left_norm, left_535a, right_norm, right_535a;
    unsigned color = 0;
    // A check adds 0 or 1, and || leaves info unread when the call itself failed.
    failures += device.GetBoardInfo(&info) != 0 || info.serialNum != "S1";
    failures += device.GetCameraInfo(4, &camera) != 0 || camera.sn != "L1";
    failures += device.LMGetSupportColor(&color) != 0;
    failures += device.SDCardGetCalibrationData(&left_norm, &left_535a, &right_norm, &right_535a) != 0;
    failures += device.Open(false) != 0;
    std::uint8_t brightness = 0;
    int status = 0;
    failures += device.LMGetBrightness(&brightness) != 0;
    failures += device.ProjectorGetStatus(&status) != 0 || status != 1;
    failures += device.GetUserData() == nullptr;
    failures += device.Close() != 0;
  }

  // The board object over the same slot, while the older listing runs beside it.
  std::thread older_lister([&] {
    BrixInfo infos[16];
    while (using_board.load()) {
      ListPeltoBrixInfos(infos, 16);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  BrixInfo infos[16];
  ASSERT_EQ(ListPeltoBrixInfos(infos, 16), 2);
  Brix* brix = BrixCreate(infos[1]);
  ASSERT_NE(brix, nullptr);
  for (int round = 0; round < 3; ++round) {
    failures += brix->Open() != 0;
    std::int32_t status = 0;
    failures += brix->GetTriggerStatus(&status) != 0 || status != 1;
    failures += brix->SetParameter("round", round) != 0;
    failures += brix->Close() != 0;
  }
  BrixDestroy(brix);

  // Must come before the joins: both listers loop on this flag and would otherwise never return.
  using_board.store(false);
  lister.join();
  older_lister.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(lost.load(), 0);
}

}  // namespace
}  // namespace Zelk::BRIX
