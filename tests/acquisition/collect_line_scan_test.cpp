/*
 * Runs line-scan collections, in which the board holds one pattern while both cameras take a burst
 * of frames, each pair going to a callback as well as into the buffers. The burst length follows
 * from projection time and frame rate, and must agree between the cameras. The tests also cover
 * the conditions for scanning, a hardware version of 3 and two cameras, and the return of the
 * burst settings to their resting values.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "acquisition/idevice.h"
#include "collection_checks.h"
#include "foundation/last_error.h"
#include "support/double_rig.h"

namespace Zelk {
namespace {

using Testing::DoubleRig;
using Testing::HoldsPatterns;
using Testing::MakeCameraDouble;
using Testing::TriggeredCameraDouble;

// 100 ms of projection at 30 frames per second: bursts of 3 frames.
CollectionParam3D LineScan(int camera_index) {
  CollectionParam3D param;
  param.mode = kCollectLineScan;
  param.pattern_mode = PatternMode{11};
  param.camera_index = camera_index;
  param.line_scan_set.projector_exposure_ms = 100;
  param.line_scan_set.camera_exposure_us = 5000;
  param.line_scan_set.roi_width = 8;
  param.line_scan_set.roi_height = 6;
  param.line_scan_set.left_lines = {1, 2, 3};
  return param;
}

// Cameras that take bursts over a per-line region.
DoubleRig LaserRig(bool two) {
  // The burst controls have to be offered before the rig is built, since the device is created
  // over these cameras. Without a second camera the right pointer is null.
  auto left = MakeCameraDouble(4);
  auto right = two ? MakeCameraDouble(2) : nullptr;
  for (const auto& camera : {left, right}) {
    if (camera) camera->offers_burst_controls = true;
  }
  return DoubleRig(left, right);
}

TEST(LineScanCollection, BothCamerasScanOnePatternAndEveryPairIsHandedOff) {
  DoubleRig rig = LaserRig(true);
  rig.board.m_brix_info.hardware_version = 3;
  std::mutex mutex;
  // A multiset keeps duplicates, so a pair handed off twice would show up. The lock is there
  // because the callback may run on another thread than the test.
  std::multiset<int> ids;
  const FrameCallback callback = [&](Buffer* first, Buffer* second, const nlohmann::json& frame) {
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    std::lock_guard<std::mutex> lock(mutex);
    ids.insert(frame.at("id").get<int>());
  };
  ASSERT_EQ(rig.device->Collect3D(LineScan(6), callback), 0);
  EXPECT_EQ(ids, (std::multiset<int>{0, 1, 2}));
  const auto started = rig.board.Started();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].patterns_num, 1);
  EXPECT_EQ(started[0].image_array[0], 67);
  // One exposure of 100 ms covers the whole burst; the pattern is not repeated per frame.
  EXPECT_EQ(started[0].exposure_us, 100000);
  EXPECT_EQ(started[0].cameras, 6);
  // The left camera's call carries the 3 lines of left_lines; the right camera was given none and
  // gets 0.
  EXPECT_EQ(rig.left->CallsOf("SetDynamicROI"), std::vector<std::string>{"SetDynamicROI 3 0 8 6"});
  EXPECT_EQ(rig.right->CallsOf("SetDynamicROI"), std::vector<std::string>{"SetDynamicROI 0 0 8 6"});
  for (const auto& camera : {rig.left, rig.right}) {
    // The burst count is set to 3 for the scan and put back to 1, and the region mode goes on and
    // off again, so a later collection finds single frames.
    EXPECT_EQ(camera->CallsOf("SetBurstFrameCount"),
              (std::vector<std::string>{"SetBurstFrameCount 3", "SetBurstFrameCount 1"}));
    EXPECT_EQ(camera->CallsOf("SetDynamicROIMode"),
              (std::vector<std::string>{"SetDynamicROIMode 1", "SetDynamicROIMode 0"}));
  }
  // Three frames of the same pattern 67, one for each frame of the burst.
  EXPECT_TRUE(HoldsPatterns(*rig.device->TakeBuffer(4), {67, 67, 67}));
  EXPECT_TRUE(HoldsPatterns(*rig.device->TakeBuffer(2), {67, 67, 67}));
}

TEST(LineScanCollection, OnlyALaserBoardScans) {
  DoubleRig rig = LaserRig(true);
  EXPECT_EQ(rig.device->Collect3D(LineScan(6)), 500);
  EXPECT_EQ(CopyLastErrorMessage(), "Only Suppored By Laser");
  EXPECT_EQ(rig.left->CallsOf("SetDynamicROIMode"), std::vector<std::string>{"SetDynamicROIMode 1"});
}

TEST(LineScanCollection, OneCameraCannotScanAndIsPutBack) {
  DoubleRig rig = LaserRig(false);
  // Meets the laser condition, so the refusal below comes from the missing second camera.
  rig.board.m_brix_info.hardware_version = 3;
  EXPECT_EQ(rig.device->Collect3D(LineScan(4)), 500);
  EXPECT_EQ(CopyLastErrorMessage(), "LineScan Collection Error");
  EXPECT_EQ(rig.left->CallsOf("SetBurstFrameCount"),
            (std::vector<std::string>{"SetBurstFrameCount 3", "SetBurstFrameCount 1"}));
}

TEST(LineScanCollection, CamerasOfDifferentRatesAreRefused) {
  DoubleRig rig = LaserRig(true);
  rig.board.m_brix_info.hardware_version = 3;
  // 100 ms at 40 frames per second make 4 frames against 3 at 30, which could not be paired.
  rig.right->fps = 40.0f;
  EXPECT_EQ(rig.device->Collect3D(LineScan(6)), 500);
  EXPECT_EQ(CopyLastErrorMessage(), "BurstFrame left not equals right, left:3, right:4");
}

}  // namespace
}  // namespace Zelk
