/*
 * Checks the rules that grabbing and capturing keep, on a camera double whose frames the test
 * hands in itself. A frame's position decides where its bytes land in the caller's buffer and
 * which index enters the grabbed or the failed list. StartGrabbing opens the time in which frames
 * are stored and StopGrabbing ends it, also for a frame that another thread is handling. Several
 * tests fill the buffer with a marker byte first, so that a write in the wrong place or at the
 * wrong time shows. Single captures, the exposure limits and the polling helper follow.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "bayer_tiles.h"
#include "camera/grab_state.h"
#include "support/camera2d_double.h"

namespace Zelk {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Testing::Camera2DDouble;

// None of the frames below contains this value, so a byte that still holds it was not written.
constexpr std::uint8_t kUntouched = 0xEE;

// Waits, bounded, until `done` holds.
bool Eventually(const std::function<bool()>& done) { return PollEveryMillisecond(done, std::chrono::seconds(20)); }

// Each test gets its own opened mono camera, whose frames take 48 bytes.
class GrabContract : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(camera_.Open(), 0); }
  std::size_t FrameBytes() const { return 8 * 6; }
  Camera2DDouble camera_;  // mono, 8 × 6
};

TEST_F(GrabContract, IncompleteThirdFrameOfFiveIsListedAsFailedAndNotWritten) {
  Bytes buffer(5 * FrameBytes(), kUntouched);
  ASSERT_EQ(camera_.StartGrabbing(PixelFormat_Mono, buffer.data(), 5), 0);
  // Frame i is filled with i + 1, so its contents tell its position; only the frame with i equal
  // to 2 is marked incomplete.
  for (int i = 0; i < 5; ++i) camera_.DeliverFrame(camera_.FilledFrame(static_cast<std::uint8_t>(i + 1), i != 2));
  EXPECT_EQ(camera_.GetGrabbedIndices(), (std::vector<int>{0, 1, 3, 4}));
  EXPECT_EQ(camera_.GetFailedIndices(), std::vector<int>{2});
  for (int i = 0; i < 5; ++i) {
    const Bytes frame(buffer.begin() + i * FrameBytes(), buffer.begin() + (i + 1) * FrameBytes());
    EXPECT_EQ(frame, Bytes(FrameBytes(), i == 2 ? kUntouched : static_cast<std::uint8_t>(i + 1))) << i;
  }
  // The stop reports the failed frame with 207. A burst stopped with no failed entry answers 0,
  // even when frames are still missing.
  EXPECT_EQ(camera_.StopGrabbing(), 207);
  // The lists keep their entries after the stop, so the caller can read which frames failed.
  EXPECT_EQ(camera_.GetFailedIndices(), std::vector<int>{2});
}

TEST_F(GrabContract, FramesOutsideTheBurstOrOfAnotherSizeFailWithoutWriting) {
  // One byte more than two frames need is allocated, so that a write just past the burst is caught
  // by the final comparison.
  Bytes buffer(2 * FrameBytes() + 1, kUntouched);
  ASSERT_EQ(camera_.StartGrabbing(PixelFormat_Mono, buffer.data(), 2), 0);
  Camera2DDouble::Frame beyond = camera_.FilledFrame(1);
  beyond.position = 2;
  Camera2DDouble::Frame before = camera_.FilledFrame(1);
  before.position = -1;
  // At position 1 these 60 bytes would start at 48 and end at 108, past the 96 of the burst.
  const Camera2DDouble::Frame wider{Bytes(10 * 6, 3), 10, 6, true, 1};
  // Only 40 bytes, which would fit, but the frame is refused all the same: the size has to match
  // exactly.
  const Camera2DDouble::Frame shorter{Bytes(8 * 5, 3), 8, 5, true, 0};
  for (const auto& frame : {beyond, before, wider, shorter}) camera_.DeliverFrame(frame);
  EXPECT_TRUE(camera_.GetGrabbedIndices().empty());
  // Positions are listed as they came and in order of delivery, so the failed list can hold values
  // such as -1 or 2 that are no index into the buffer.
  EXPECT_EQ(camera_.GetFailedIndices(), (std::vector<int>{2, -1, 1, 0}));
  EXPECT_EQ(buffer, Bytes(2 * FrameBytes() + 1, kUntouched));
}

TEST_F(GrabContract, ListCopiesDoNotChangeWhenMoreFramesArrive) {
  Bytes buffer(3 * FrameBytes());
  ASSERT_EQ(camera_.StartGrabbing(PixelFormat_Mono, buffer.data(), 3), 0);
  camera_.DeliverFrame(camera_.FilledFrame(1));
  const std::vector<int> copy = camera_.GetGrabbedIndices();
  camera_.DeliverFrame(camera_.FilledFrame(2));
  // The getter hands out a copy, which a caller can walk through while the delivery thread adds to
  // the camera's own list.
  EXPECT_EQ(copy, std::vector<int>{0});
  EXPECT_EQ(camera_.GetGrabbedIndices(), (std::vector<int>{0, 1}));
}

TEST_F(GrabContract, FramesAfterStopGrabbingAreDropped) {
  Bytes buffer(2 * FrameBytes(), kUntouched);
  ASSERT_EQ(camera_.StartGrabbing(PixelFormat_Mono, buffer.data(), 2), 0);
  ASSERT_EQ(camera_.StopGrabbing(), 0);
  camera_.DeliverFrame(camera_.FilledFrame(1));
  EXPECT_TRUE(camera_.GetGrabbedIndices().empty());
  EXPECT_TRUE(camera_.GetFailedIndices().empty());
  EXPECT_EQ(buffer, Bytes(2 * FrameBytes(), kUntouched));
}

// The delivery thread keeps filing frames while the caller stops the burst in the middle of one
// frame's handling. From the moment StopGrabbing returns the buffer must stay as the caller left it;
// it is then even freed while frames keep coming (AddressSanitizer would see a late write).
TEST_F(GrabContract, NothingIsWrittenAfterStopGrabbingReturnsWhileADeliveryRaces) {
  std::atomic<bool> storing{false};
  // This hook runs while a frame is being stored, and its sleep keeps that frame unfinished long
  // enough for StopGrabbing to arrive in the middle.
  camera_.while_storing = [&] {
    storing = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  auto buffer = std::make_unique<Bytes>(4 * FrameBytes(), 0);
  ASSERT_EQ(camera_.StartGrabbing(PixelFormat_Mono, buffer->data(), 4), 0);
  std::atomic<bool> quit{false};
  std::atomic<int> deliveries{0};
  std::thread delivery([&] {
    for (int i = 0; !quit; ++i) {
      // Positions run 0 to 3 over and over, so each frame is valid for the burst; only the stop
      // can be the reason for dropping one.
      camera_.DeliverFrame(Camera2DDouble::Frame{Bytes(FrameBytes(), 0x11), 8, 6, true, i % 4});
      ++deliveries;
    }
  });
  ASSERT_TRUE(Eventually([&] { return storing.load(); }));
  ASSERT_EQ(camera_.StopGrabbing(), 0);
  // Filling the buffer here is correct only if StopGrabbing waited for the frame in progress.
  // Otherwise its 0x11 bytes could land on top of the marker.
  std::fill(buffer->begin(), buffer->end(), kUntouched);
  const std::size_t grabbed = camera_.GetGrabbedIndices().size();
  const int at_stop = deliveries;
  // Twenty further deliveries give a late write the chance to happen before the buffer is
  // compared.
  ASSERT_TRUE(Eventually([&] { return deliveries >= at_stop + 20; }));
  EXPECT_EQ(*buffer, Bytes(4 * FrameBytes(), kUntouched));
  EXPECT_EQ(camera_.GetGrabbedIndices().size(), grabbed);
  buffer.reset();
  const int at_free = deliveries;
  ASSERT_TRUE(Eventually([&] { return deliveries >= at_free + 20; }));
  quit = true;
  delivery.join();
}

TEST(Capture, DefaultFormatOnAColourCameraWritesBgr) {
  Camera2DDouble camera(CameraInfo{}, true, 8, 6);
  ASSERT_EQ(camera.Open(), 0);
  // The tile is red 200, green 100 and blue 50, which in BGR order must come out as 50, 100, 200
  // for each pixel.
  camera.QueueSoftwareFrame({Testing::FlatBayer(8, 6, 200, 100, 50), 8, 6, true, Camera2DDouble::kArrivalPosition});
  Bytes buffer(3 * 8 * 6 + 1, kUntouched);
  ASSERT_EQ(camera.Capture(buffer.data(), PixelFormat_Default), 0);
  for (std::size_t i = 0; i < 3 * 8 * 6; i += 3) {
    ASSERT_EQ((Bytes{buffer[i], buffer[i + 1], buffer[i + 2]}), (Bytes{50, 100, 200})) << i;
  }
  EXPECT_EQ(buffer.back(), kUntouched);
  // A stored frame leaves both lists empty.
  EXPECT_TRUE(camera.GetGrabbedIndices().empty());
  EXPECT_TRUE(camera.GetFailedIndices().empty());
}

TEST(Capture, NoFrameInTimeAnswersTimeoutAndStopsStoring) {
  Camera2DDouble camera;
  ASSERT_EQ(camera.Open(), 0);
  // No frame is queued, so the capture waits out its whole limit; 20 ms keeps the test short.
  camera.capture_timeout = std::chrono::milliseconds(20);
  Bytes buffer(8 * 6, kUntouched);
  EXPECT_EQ(camera.Capture(buffer.data(), PixelFormat_Mono), 215);
  // The timeout has to end the storing before Capture returns, since the caller may release the
  // buffer straight afterwards.
  camera.DeliverFrame(camera.FilledFrame(1));  // late
  EXPECT_EQ(buffer, Bytes(8 * 6, kUntouched));
  EXPECT_TRUE(camera.GetGrabbedIndices().empty());
  EXPECT_TRUE(camera.GetFailedIndices().empty());
}

TEST(Capture, AFrameThatArrivesIncompleteFailsTheCapture) {
  Camera2DDouble camera;
  ASSERT_EQ(camera.Open(), 0);
  camera.QueueSoftwareFrame(camera.FilledFrame(9, false));
  Bytes buffer(8 * 6, kUntouched);
  EXPECT_EQ(camera.Capture(buffer.data(), PixelFormat_Mono), 500);
  // A failed capture leaves its entry in the list, unlike a successful one, which leaves both
  // lists empty.
  EXPECT_EQ(camera.GetFailedIndices().size(), 1u);
  EXPECT_EQ(buffer, Bytes(8 * 6, kUntouched));
}

TEST(Capture, RefusesANullBufferAndAClosedCamera) {
  Camera2DDouble camera;
  Bytes buffer(8 * 6);
  EXPECT_EQ(camera.Capture(buffer.data(), PixelFormat_Mono), 203);
  ASSERT_EQ(camera.Open(), 0);
  EXPECT_EQ(camera.Capture(nullptr, PixelFormat_Mono), 417);
  EXPECT_EQ(camera.StartGrabbing(PixelFormat_Mono, nullptr, 3), 417);
}

TEST(CameraRules, ExposureAlreadySetAnswersAtOnceEvenWhenClosed) {
  Camera2DDouble camera;
  EXPECT_EQ(camera.SetExposureTime(camera.exposure_us), 0);
  // A difference of 5e-8 counts as the same exposure, so the closed camera is not needed. 7000 is
  // a real change and meets the open check.
  EXPECT_EQ(camera.SetExposureTime(camera.exposure_us + 5e-8f), 0);
  EXPECT_EQ(camera.SetExposureTime(7000.0f), 203);
  EXPECT_EQ(camera.exposure_writes, 0);
}

TEST(CameraRules, ExposureRangeIsHeldWithinTheStructuredLightLimits) {
  Camera2DDouble camera;
  ASSERT_EQ(camera.Open(), 0);
  FloatRange range{1234.0f, 0.0f, 0.0f};
  ASSERT_EQ(camera.GetExposureTimeRange(&range), 0);
  EXPECT_EQ(range.min, 3000.0f);
  EXPECT_EQ(range.max, 100000.0f);
  // The larger minimum and the smaller maximum win: 5000 replaces 3000, and 50000 replaces 100000.
  camera.camera_exposure_range = {0.0f, 5000.0f, 50000.0f};
  ASSERT_EQ(camera.GetExposureTimeRange(&range), 0);
  EXPECT_EQ(range.min, 5000.0f);
  EXPECT_EQ(range.max, 50000.0f);
}

TEST(PollEveryMillisecond, AnswersAsSoonAsTheCheckHoldsAndGivesUpAfterTheLimit) {
  int asked = 0;
  EXPECT_TRUE(PollEveryMillisecond([&] { return ++asked == 3; }, std::chrono::seconds(20)));
  EXPECT_EQ(asked, 3);
  asked = 0;
  // The count never goes below zero, so only the time limit can end this poll.
  EXPECT_FALSE(PollEveryMillisecond([&] { return ++asked < 0; }, std::chrono::milliseconds(5)));
  EXPECT_GE(asked, 2);  // once more after the limit passed
}

}  // namespace
}  // namespace Zelk
