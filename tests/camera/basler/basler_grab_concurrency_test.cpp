// The Basler backends' grab state shared with pylon's grab-loop thread: arming, disarming and closing
// while frames arrive. These tests also run in the thread-sanitizer build.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "camera/basler/basler_camera.h"
#include "camera/basler/basler_rig.h"
#include "camera/simulated_cameras.h"
#include "support/brix_trigger.h"

namespace Zelk {
namespace {

using Sim::FaultPlan;
using Sim::Testing::Cameras;
using Testing::BaslerInfo;
using Testing::BaslerUsb;
using Testing::EdgeStream;
using Testing::Filed;
using Testing::SimulatedCameras;

constexpr size_t kPixels = 64 * 48;

// Arming and disarming race the grab loop, which files frames of a steady stream of edges: every
// change of the shared grab state is under its mutex (what a thread sanitizer checks), and once
// StopGrabbing has returned nothing more reaches the caller's buffer.
TEST(BaslerGrab, StartStopAndTheGrabLoopRaceWithoutTouchingAReleasedBuffer) {
  SimulatedCameras cameras(Cameras{BaslerUsb("U1", "acA640-750um", {{"readout_us", 50}})});
  BaslerCameraUSB camera(BaslerInfo("U1", 1));
  ASSERT_EQ(camera.Open(), 0);
  EdgeStream edges(cameras.Channel(), std::chrono::microseconds(300));
  std::vector<uint8_t> buffer(4 * kPixels);
  for (int round = 0; round < 40; ++round) {
    ASSERT_EQ(camera.StartGrabbing(round % 2 ? PixelFormat_Mono : PixelFormat_Red, buffer.data(), 4), 0);
    std::this_thread::sleep_for(std::chrono::microseconds(500 * (round % 5)));
    camera.GetGrabbedIndices();
    const int stopped = camera.StopGrabbing();
    EXPECT_TRUE(stopped == 0 || stopped == 207) << stopped;
    std::fill(buffer.begin(), buffer.end(), 0xAA);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xAA; })) << round;
  }
  EXPECT_EQ(camera.Close(), 0);
}

TEST(BaslerGrab, AFailingCloseStopsTheGrabLoopBeforeTheBufferCellGoes) {
  SimulatedCameras cameras(Cameras{BaslerUsb("U1", "acA640-750um", {{"readout_us", 50}})});
  BaslerCameraUSB camera(BaslerInfo("U1", 1));
  ASSERT_EQ(camera.Open(), 0);
  auto buffer = std::make_unique<std::vector<uint8_t>>(64 * kPixels);
  ASSERT_EQ(camera.StartGrabbing(PixelFormat_Mono, buffer->data(), 64), 0);
  EdgeStream edges(cameras.Channel(), std::chrono::microseconds(200));
  ASSERT_TRUE(Filed(camera, 3));
  // The camera refuses to stop acquiring: Close fails, and frames are still arriving meanwhile.
  cameras.Camera(1, "U1")->ArmFault(FaultPlan{"refuse_feature", 1, "AcquisitionStop", 0});
  EXPECT_EQ(camera.Close(), 500);
  EXPECT_FALSE(camera.IsValid());
  EXPECT_FALSE(cameras.Camera(1, "U1")->IsOpen());
  buffer.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(camera.Open(), 0);
}

}  // namespace
}  // namespace Zelk
