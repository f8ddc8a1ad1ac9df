// Frames through the Daheng backend's capture callback: bursts from the board simulator's trigger
// line, frames filed by their frame id and captures (the race with the library's thread is in
// daheng_grab_concurrency_test.cpp).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "camera/daheng/daheng_camera.h"
#include "camera/daheng/daheng_rig.h"
#include "camera/simulated_cameras.h"
#include "support/brix_trigger.h"
#include "support/log_capture.h"
#include "support/zynq_sim_fixture.h"

namespace Zelk {
namespace {

using Sim::FaultPlan;
using Sim::Testing::Cameras;
using Sim::Testing::Indices;
using Testing::Daheng;
using Testing::DahengInfo;
using Testing::Filed;
using Testing::SendEdges;
using Testing::SimulatedCameras;

// The rig's cameras deliver frames of 64 × 48 pixels. Every buffer size and byte offset below
// follows from these two numbers, so they must match what the simulator sends.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
// One byte per pixel makes a stored frame 3072 bytes, so position k of a burst starts at byte k *
// 3072.
constexpr size_t kPixels = kWidth * kHeight;

class DahengBurst : public ZynqSimTest {};

// Both cameras hang on one trigger channel, so a single board sequence has to fill two buffers,
// each with pattern k at position k.
TEST_F(DahengBurst, TwentyOnePatternsFromTheBoardLandInPatternOrder) {
  SimulatedCameras cameras(Cameras{Daheng("D1"), Daheng("D2", "MER2-160-227U3C", {{"colour", true}})});
  DahengCamera mono(DahengInfo("D1"));
  DahengCamera colour(DahengInfo("D2"));
  ASSERT_EQ(mono.Open(), 0);
  ASSERT_EQ(colour.Open(), 0);
  std::vector<uint8_t> grey(21 * kPixels);
  std::vector<uint8_t> red(21 * kPixels);
  // A mono camera asked for a colour plane stores its own frames.
  ASSERT_EQ(mono.StartGrabbing(PixelFormat_Red, grey.data(), 21), 0);
  // One colour plane takes one byte per pixel, so the colour camera's buffer is as large as the
  // mono one, not three times that.
  ASSERT_EQ(colour.StartGrabbing(PixelFormat_Red, red.data(), 21), 0);

  // The board joins the cameras' channel only after both grabs run; edges sent earlier would find
  // no burst to file into.
  StartBoard({}, {{"trigger_channel", cameras.Channel()}});
  auto brix = NewBoard();
  ASSERT_EQ(brix->Open(), 0);
  Sim::Testing::SetSequence(*brix, 21, 3000, 6);
  ASSERT_EQ(brix->TriggerCameraAndProjector(), 0);
  ASSERT_TRUE(Filed(mono, 21));
  ASSERT_TRUE(Filed(colour, 21));
  EXPECT_EQ(mono.StopGrabbing(), 0);
  EXPECT_EQ(colour.StopGrabbing(), 0);
  EXPECT_EQ(mono.GetGrabbedIndices(), Indices(21));
  EXPECT_EQ(colour.GetGrabbedIndices(), Indices(21));
  for (int k = 0; k < 21; ++k) {
    Sim::FrameStamp stamp;
    ASSERT_TRUE(Sim::ReadFrameStamp(grey.data() + k * kPixels, kPixels, &stamp));
    EXPECT_EQ(stamp.pattern_index, k);
    // The offset 1536 + 32 = 1568 is row 24, column 32, the middle of frame k, where the simulated
    // red plane carries the pattern number.
    EXPECT_EQ(red[k * kPixels + kPixels / 2 + kWidth / 2], k);
  }
}

TEST(DahengGrab, FramesAreFiledByTheirFrameId) {
  SimulatedCameras cameras(Cameras{Daheng("D1")});
  DahengCamera camera(DahengInfo("D1"));
  ASSERT_EQ(camera.Open(), 0);
  const auto sim = cameras.Camera(3, "D1");
  // Frame 3 arrives incomplete, the camera never sends its fifth frame, and a sixth edge comes: that
  // frame's id gives position 5, beyond the burst.
  sim->ArmFault(FaultPlan{"incomplete", 3, "", 0});
  sim->ArmFault(FaultPlan{"missing", 5, "", 0});
  std::vector<uint8_t> buffer(5 * kPixels);
  ASSERT_EQ(camera.StartGrabbing(PixelFormat_Mono, buffer.data(), 5), 0);
  LogCapture log;
  SendEdges(cameras.Channel(), 0, 6);
  ASSERT_TRUE(Filed(camera, 5));
  // Position 4 stands in neither list, because a frame that was never sent leaves a gap and no
  // entry. Counting arrivals instead of reading ids would have put the sixth frame there.
  EXPECT_EQ(camera.GetGrabbedIndices(), (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(camera.GetFailedIndices(), (std::vector<int>{2, 5}));
  EXPECT_TRUE(log.Mentions("OnFrameCallbackFun:grab result failed FrameID 2"));
  Sim::FrameStamp stamp;
  // The frame after the incomplete one keeps its own place: pattern 3 is at byte 9216 and has not
  // moved up to position 2.
  ASSERT_TRUE(Sim::ReadFrameStamp(buffer.data() + 3 * kPixels, kPixels, &stamp));
  EXPECT_EQ(stamp.pattern_index, 3);
  EXPECT_EQ(camera.StopGrabbing(), 0);
}

TEST(DahengGrab, ANewGrabWaitsForTheRunningOne) {
  SimulatedCameras cameras(Cameras{Daheng("D1")});
  DahengCamera camera(DahengInfo("D1"));
  ASSERT_EQ(camera.Open(), 0);
  std::vector<uint8_t> buffer(10 * kPixels);
  ASSERT_EQ(camera.StartGrabbing(PixelFormat_Mono, buffer.data(), 10), 0);
  SendEdges(cameras.Channel(), 0, 7);
  // Seven of ten frames leave the burst unfinished, which is what makes the next two calls meet a
  // running grab.
  ASSERT_TRUE(Filed(camera, 7));
  LogCapture log;
  EXPECT_EQ(camera.StartGrabbing(PixelFormat_Mono, buffer.data(), 10), 216);
  EXPECT_TRUE(log.Mentions("StartGrabbing:camera is still grabbing"));
  EXPECT_EQ(camera.Capture(buffer.data(), PixelFormat_Mono), 216);
  EXPECT_EQ(camera.StopGrabbing(), 0);
  EXPECT_EQ(camera.StartGrabbing(PixelFormat_Mono, buffer.data(), 10), 0);
  // The grab started just above is still running, yet the answers are 417 and 416 and not 216: the
  // arguments are checked before the running grab is.
  EXPECT_EQ(camera.StartGrabbing(PixelFormat_Mono, nullptr, 10), 417);
  EXPECT_EQ(camera.StartGrabbing(PixelFormat_Mono, buffer.data(), -1), 416);
}

TEST(DahengGrab, CaptureCodes) {
  SimulatedCameras cameras(Cameras{Daheng("D1"), Daheng("C1", "MER2-160-227U3C", {{"colour", true}})});
  DahengCamera mono(DahengInfo("D1"));
  DahengCamera colour(DahengInfo("C1"));
  ASSERT_EQ(mono.Open(), 0);
  ASSERT_EQ(colour.Open(), 0);
  std::vector<uint8_t> buffer(kPixels * 3);
  ASSERT_EQ(colour.Capture(buffer.data(), PixelFormat_Default), 0);
  // Pixel 1536 begins at byte 4608, and the third byte of a BGR pixel is red, so byte 4610 is
  // read. The default format on a colour camera is thus three bytes per pixel.
  EXPECT_EQ(buffer[(kPixels / 2) * 3 + 2], 0xFF);
  ASSERT_EQ(mono.Capture(buffer.data(), PixelFormat_Default), 0);
  // A capture is filed like a burst of one frame, at position 0.
  EXPECT_EQ(mono.GetGrabbedIndices(), std::vector<int>{0});
  // The fault counts frames from the moment it is armed: the camera has already delivered one, and
  // still the next capture is the one that fails.
  cameras.Camera(3, "D1")->ArmFault(FaultPlan{"incomplete", 1, "", 0});
  EXPECT_EQ(mono.Capture(buffer.data(), PixelFormat_Mono), 500);
  EXPECT_EQ(mono.GetFailedIndices(), std::vector<int>{0});
  EXPECT_EQ(mono.Capture(nullptr, PixelFormat_Mono), 417);
}

}  // namespace
}  // namespace Zelk
