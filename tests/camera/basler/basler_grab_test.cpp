// Frames through the Basler backends: hardware-triggered bursts from the board simulator's trigger
// line, incomplete and extra frames and the software-triggered capture (the races with pylon's
// grab-loop thread are in basler_grab_concurrency_test.cpp).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "camera/basler/basler_camera.h"
#include "camera/basler/basler_rig.h"
#include "camera/simulated_cameras.h"
#include "support/brix_trigger.h"
#include "support/log_capture.h"
#include "support/zynq_sim_fixture.h"

namespace Zelk {
namespace {

using Sim::FaultPlan;
using Sim::Testing::Cameras;
using Sim::Testing::Indices;
using Testing::BaslerGigE;
using Testing::BaslerInfo;
using Testing::BaslerUsb;
using Testing::Filed;
using Testing::SendEdges;
using Testing::SimulatedCameras;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr size_t kPixels = kWidth * kHeight;

// Reads the stamp at the start of slot k, which begins at byte k * frame_bytes: with 3072-byte
// mono frames, slot 4 begins at 12288. An unreadable stamp fails the expectation but does not end
// the test, so the returned value means something only when that check passed.
int PatternOfFrame(const std::vector<uint8_t>& buffer, size_t frame_bytes, int k) {
  Sim::FrameStamp stamp;
  EXPECT_TRUE(Sim::ReadFrameStamp(buffer.data() + static_cast<size_t>(k) * frame_bytes, frame_bytes, &stamp));
  return stamp.pattern_index;
}

class BaslerBurst : public ZynqSimTest {};

TEST_F(BaslerBurst, TwentyOnePatternsFromTheBoardLandInPatternOrderOnBothClasses) {
  SimulatedCameras cameras(Cameras{BaslerUsb("U1"), BaslerGigE("G1", 11, "acA640-120gc", {{"colour", true}})});
  BaslerCameraUSB left(BaslerInfo("U1", 1));
  BaslerCameraGigE right(BaslerInfo("G1", 2));
  ASSERT_EQ(left.Open(), 0);
  ASSERT_EQ(right.Open(), 0);
  std::vector<uint8_t> mono(21 * kPixels);
  std::vector<uint8_t> bgr(21 * kPixels * 3);
  // Both cameras are armed before the board is triggered; an edge that came earlier would find no
  // burst to belong to.
  ASSERT_EQ(left.StartGrabbing(PixelFormat_Mono, mono.data(), 21), 0);
  ASSERT_EQ(right.StartGrabbing(PixelFormat_BGR, bgr.data(), 21), 0);

  // The board's trigger output is tied to the channel the simulated cameras listen on, so a single
  // board trigger drives both bursts.
  StartBoard({}, {{"trigger_channel", cameras.Channel()}});
  auto brix = NewBoard();
  ASSERT_EQ(brix->Open(), 0);
  Sim::Testing::SetSequence(*brix, 21, 3000, 6);
  ASSERT_EQ(brix->TriggerCameraAndProjector(), 0);
  // Grabbing may stop only after both cameras have filed the full burst, otherwise the index lists
  // below could be cut short.
  ASSERT_TRUE(Filed(left, 21));
  ASSERT_TRUE(Filed(right, 21));
  EXPECT_EQ(left.StopGrabbing(), 0);
  EXPECT_EQ(right.StopGrabbing(), 0);
  EXPECT_EQ(left.GetGrabbedIndices(), Indices(21));
  EXPECT_EQ(right.GetGrabbedIndices(), Indices(21));
  EXPECT_TRUE(right.GetFailedIndices().empty());
  for (int k = 0; k < 21; ++k) {
    EXPECT_EQ(PatternOfFrame(mono, kPixels, k), k);
    // Away from the stamp's first row a converted colour frame shows the pattern index in every byte.
    const uint8_t* centre = bgr.data() + (static_cast<size_t>(k) * kPixels + kPixels / 2 + kWidth / 2) * 3;
    // The byte offset is three times the pixel number of row 24, column 32 in frame k: for k = 1
    // that is (3072 + 1536 + 32) * 3 = 13920.
    EXPECT_EQ(centre[0], k);
    EXPECT_EQ(centre[1], k);
    EXPECT_EQ(centre[2], k);
  }
}

TEST(BaslerGrab, AnIncompleteFrameIsListedFailedAndTheOthersKeepTheirPositions) {
  SimulatedCameras cameras(Cameras{BaslerGigE("G1", 11)});
  BaslerCameraGigE camera(BaslerInfo("G1", 2));
  ASSERT_EQ(camera.Open(), 0);
  // The fault is armed after Open and counts frames from one, so 3 hits the third frame of the
  // burst, which has index 2.
  cameras.Camera(1, "G1")->ArmFault(FaultPlan{"incomplete", 3, "", 0});
  std::vector<uint8_t> buffer(5 * kPixels);
  ASSERT_EQ(camera.StartGrabbing(PixelFormat_Mono, buffer.data(), 5), 0);
  LogCapture log;
  SendEdges(cameras.Channel(), 0, 5);
  ASSERT_TRUE(Filed(camera, 5));
  // A single failed frame turns the result into 207, although the other four frames are usable.
  EXPECT_EQ(camera.StopGrabbing(), 207);
  EXPECT_EQ(camera.GetGrabbedIndices(), (std::vector<int>{0, 1, 3, 4}));
  EXPECT_EQ(camera.GetFailedIndices(), std::vector<int>{2});
  // A frame's slot follows its trigger, not the number of good frames so far: the fifth frame
  // stays in slot 4 and slot 2 remains a gap.
  EXPECT_EQ(PatternOfFrame(buffer, kPixels, 4), 4);
  EXPECT_TRUE(log.Mentions("OnImageGrabbed:[error] Frame LostPacket: 2 img"));
  // The statistics of the stream show the lost packets when grabbing stops.
  EXPECT_TRUE(log.Mentions("StopGrabbing:Resend_Request_Count = 3"));
}

TEST(BaslerGrab, AFrameBeyondTheBurstIsNotWrittenAndListedFailed) {
  SimulatedCameras cameras(Cameras{BaslerUsb("U1")});
  BaslerCameraUSB camera(BaslerInfo("U1", 1));
  ASSERT_EQ(camera.Open(), 0);
  cameras.Camera(1, "U1")->ArmFault(FaultPlan{"extra", 20, "", 0});
  // Room for exactly 20 frames: a write of the 21st would leave the buffer.
  std::vector<uint8_t> buffer(20 * kPixels);
  ASSERT_EQ(camera.StartGrabbing(PixelFormat_Mono, buffer.data(), 20), 0);
  LogCapture log;
  SendEdges(cameras.Channel(), 0, 20);
  // Failed frames count as filed too: 20 edges give 20 grabbed frames plus the extra one, which
  // makes 21.
  ASSERT_TRUE(Filed(camera, 21));
  EXPECT_EQ(camera.GetGrabbedIndices(), Indices(20));
  EXPECT_EQ(camera.GetFailedIndices(), std::vector<int>{20});
  EXPECT_TRUE(log.Mentions("OnImageGrabbed:[error] Grabbed more one"));
  EXPECT_EQ(camera.StopGrabbing(), 207);
}

TEST(BaslerGrab, ABurstThatEndsShortMovesTheFrameStartPastIt) {
  SimulatedCameras cameras(Cameras{BaslerUsb("U1")});
  BaslerCameraUSB camera(BaslerInfo("U1", 1));
  ASSERT_EQ(camera.Open(), 0);
  std::vector<uint8_t> buffer(10 * kPixels);
  LogCapture log;
  ASSERT_EQ(camera.StartGrabbing(PixelFormat_Mono, buffer.data(), 10), 0);
  SendEdges(cameras.Channel(), 0, 7);
  ASSERT_TRUE(Filed(camera, 7));
  // Missing frames alone are no error: seven of ten arrived, none failed, and the result is 0. The
  // frame start moves by the length asked for, not by the seven received: 2 + 10 = 12.
  EXPECT_EQ(camera.StopGrabbing(), 0);
  // The warm-up frame (counter 1) left the frame start at 2; the first frame of the burst keeps it.
  EXPECT_TRUE(log.Mentions("StopGrabbing:to fix last frame jump, frame_start update to 12"));
  ASSERT_EQ(camera.StartGrabbing(PixelFormat_Mono, buffer.data(), 2), 0);
  SendEdges(cameras.Channel(), 0, 2);
  ASSERT_TRUE(Filed(camera, 2));
  // This capture begins after the second burst has arrived, so the correction logged for the short
  // burst cannot be taken for a new one. A burst that received both of its frames needs no
  // correction.
  LogCapture after;
  EXPECT_EQ(camera.StopGrabbing(), 0);
  EXPECT_FALSE(after.Contains("to fix last frame jump"));
}

TEST(BaslerGrab, CaptureWritesBgrOnAColourCameraAndTheRawFrameOnAMonoOne) {
  SimulatedCameras cameras(Cameras{BaslerUsb("C1", "acA640-750uc", {{"colour", true}}), BaslerUsb("M1")});
  BaslerCameraUSB colour(BaslerInfo("C1", 1));
  BaslerCameraUSB mono(BaslerInfo("M1", 1));
  ASSERT_EQ(colour.Open(), 0);
  ASSERT_EQ(mono.Open(), 0);
  // The default format follows the camera: three bytes per pixel are needed here, while the mono
  // camera below gets by with one.
  std::vector<uint8_t> bgr(kPixels * 3);
  ASSERT_EQ(colour.Capture(bgr.data(), PixelFormat_Default), 0);
  // A software-triggered frame shows no pattern: its stamp fills it with 0xFF.
  EXPECT_EQ(bgr[(kPixels / 2) * 3], 0xFF);
  // The warm-up in Open leaves index 0 in the list (see basler_open_test.cpp), so an empty list
  // shows that Capture drops the old entries and does not add its own frame.
  EXPECT_TRUE(colour.GetGrabbedIndices().empty());
  std::vector<uint8_t> raw(kPixels);
  ASSERT_EQ(mono.Capture(raw.data(), PixelFormat_Default), 0);
  Sim::FrameStamp stamp;
  ASSERT_TRUE(Sim::ReadFrameStamp(raw.data(), raw.size(), &stamp));
  EXPECT_EQ(stamp.pattern_index, -1);
  // A null buffer is refused with a code of its own even though the camera is open and working.
  EXPECT_EQ(mono.Capture(nullptr, PixelFormat_Mono), 417);
}

TEST(BaslerGrab, ACaptureWhoseFrameArrivesIncompleteFailsWithTheClassCode) {
  SimulatedCameras cameras(Cameras{BaslerUsb("U1"), BaslerGigE("G1", 11)});
  BaslerCameraUSB usb(BaslerInfo("U1", 1));
  BaslerCameraGigE gige(BaslerInfo("G1", 2));
  ASSERT_EQ(usb.Open(), 0);
  ASSERT_EQ(gige.Open(), 0);
  cameras.Camera(1, "U1")->ArmFault(FaultPlan{"incomplete", 1, "", 0});
  cameras.Camera(1, "G1")->ArmFault(FaultPlan{"incomplete", 1, "", 0});
  std::vector<uint8_t> buffer(kPixels);
  // The same broken frame gives 500 from the USB class and 209 from the GigE class, so callers
  // cannot test for one shared code.
  EXPECT_EQ(usb.Capture(buffer.data(), PixelFormat_Mono), 500);
  EXPECT_EQ(gige.Capture(buffer.data(), PixelFormat_Mono), 209);
  // Unlike a good capture, a failed one does leave a trace: its frame is listed as failed at index
  // 0.
  EXPECT_EQ(usb.GetFailedIndices(), std::vector<int>{0});
}

}  // namespace
}  // namespace Zelk
