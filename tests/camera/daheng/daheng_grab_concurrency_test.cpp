// The Daheng backend's grab record shared with the library's callback thread: arming and disarming
// while frames arrive. This test also runs in the thread-sanitizer build.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "camera/daheng/daheng_camera.h"
#include "camera/daheng/daheng_rig.h"
#include "camera/simulated_cameras.h"
#include "support/brix_trigger.h"

namespace Zelk {
namespace {

using Sim::Testing::Cameras;
using Testing::Daheng;
using Testing::DahengInfo;
using Testing::EdgeStream;
using Testing::SimulatedCameras;

constexpr size_t kPixels = 64 * 48;

// Arming and disarming race the library's callback thread, which files a steady stream of frames:
// every change of the grab record is under its mutex (what a thread sanitizer checks), and once
// StopGrabbing has returned nothing more reaches the caller's buffer.
TEST(DahengGrab, StartStopAndTheCallbackRaceWithoutTouchingAReleasedBuffer) {
  SimulatedCameras cameras(Cameras{Daheng("D1", "MER2-160-227U3M", {{"readout_us", 50}})});
  DahengCamera camera(DahengInfo("D1"));
  ASSERT_EQ(camera.Open(), 0);
  EdgeStream edges(cameras.Channel(), std::chrono::microseconds(300));
  std::vector<uint8_t> buffer(64 * kPixels);
  for (int round = 0; round < 40; ++round) {
    // Positions follow the frame ids, so a burst is given room for every frame the stream may bring.
    ASSERT_EQ(camera.StartGrabbing(PixelFormat_Mono, buffer.data(), 64), 0);
    std::this_thread::sleep_for(std::chrono::microseconds(500 * (round % 5)));
    camera.GetGrabbedIndices();
    ASSERT_EQ(camera.StopGrabbing(), 0);
    std::fill(buffer.begin(), buffer.end(), 0xAA);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xAA; })) << round;
  }
  EXPECT_EQ(camera.Close(), 0);
}

}  // namespace
}  // namespace Zelk
