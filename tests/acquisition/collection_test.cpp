/*
 * Exercises _Collection without a thread pool or callback, so that frames land straight in the
 * buffers and can be checked by their pattern stamps. A burst checks the buffers, arms the
 * cameras, starts the board, waits for the frames and then stops everything; the tests break one
 * of these steps at a time. They read the result code, the last error message and the stop
 * counters of the doubles, which show how far the burst got and what was cleaned up. The counters
 * add up over a rig's life, so a test that collects more than once must allow for the earlier
 * calls.
 */
#include "acquisition/collection.h"

#include <gtest/gtest.h>

#include <thread>

#include "collection_checks.h"
#include "foundation/last_error.h"
#include "support/double_rig.h"

namespace Zelk {
namespace {

using Testing::DoubleRig;
using Testing::FrameFault;
using Testing::FullFrames;
using Testing::HoldsPatterns;
using Testing::MakeCameraDouble;
using Testing::PatternRun;
using Testing::ProjectPatterns;
using Testing::TriggeredCameraDouble;

// Gives each test a fresh rig with cameras at board indices 4 and 2, whose sum 6 is the mask for
// both, and a buffer of 20 frames for each.
class CollectionTest : public ::testing::Test {
 protected:
  CollectionTest() : rig(MakeCameraDouble(4), MakeCameraDouble(2)) {}

  // The count is what the cameras are asked for; what the board projects is set apart from it with
  // ProjectPatterns, and a test that checks frames has to keep the two in step.
  int CollectBoth(int count) {
    return _Collection(&rig.board, rig.left, left_buffer.get(), rig.right, right_buffer.get(), PixelFormat_Mono, count,
                       nullptr, FrameCallback());
  }

  // Must stay declared ahead of the buffers: members are initialized in this order, and the
  // buffers take their frame size from the rig's cameras.
  DoubleRig rig;
  std::unique_ptr<Buffer> left_buffer = FullFrames(*rig.left, 20);
  std::unique_ptr<Buffer> right_buffer = FullFrames(*rig.right, 20);
};

TEST_F(CollectionTest, OneBurstFillsEachBufferInPatternOrder) {
  ProjectPatterns(rig.board, 30, 20, 6);
  ASSERT_EQ(CollectBoth(20), 0);
  EXPECT_TRUE(HoldsPatterns(*left_buffer, PatternRun(30, 20)));
  EXPECT_TRUE(HoldsPatterns(*right_buffer, PatternRun(30, 20)));
  EXPECT_EQ(rig.board.stops, 1);
  // A burst that loses no frame ends without asking the board for its status.
  EXPECT_EQ(rig.board.status_queries, 0);
  EXPECT_EQ(rig.left->CallsOf("StopGrabbing").size(), 1u);
  EXPECT_EQ(rig.right->CallsOf("StopGrabbing").size(), 1u);
}

TEST_F(CollectionTest, WithoutAUsablePositionNothingRuns) {
  // A position counts only with both camera and buffer. Here the first lacks its buffer and the
  // second its camera, so neither is usable.
  EXPECT_EQ(_Collection(&rig.board, rig.left, nullptr, nullptr, right_buffer.get(), PixelFormat_Mono, 20, nullptr,
                        FrameCallback()),
            500);
  EXPECT_EQ(CopyLastErrorMessage(), "_Collection Call Failed!");
  EXPECT_TRUE(rig.board.Started().empty());
}

TEST_F(CollectionTest, ACameraThatCannotArmEndsTheBurstBeforeTheBoardStarts) {
  // Only the second position: its refusal is returned and no camera is stopped.
  rig.right->refuse = TriggeredCameraDouble::Refusing("StartGrabbing", 203);
  EXPECT_EQ(_Collection(&rig.board, nullptr, nullptr, rig.right, right_buffer.get(), PixelFormat_Mono, 20, nullptr,
                        FrameCallback()),
            203);
  EXPECT_TRUE(rig.right->CallsOf("StopGrabbing").empty());
  // Both positions: the first camera, armed already, is stopped.
  EXPECT_EQ(CollectBoth(20), 203);
  // The left camera took no part in the first call, so this one stop belongs to the second.
  EXPECT_EQ(rig.left->CallsOf("StopGrabbing").size(), 1u);
  EXPECT_TRUE(rig.board.Started().empty());
}

TEST_F(CollectionTest, ABoardThatRefusesToStartStopsBoardAndCameras) {
  rig.board.trigger_result = 416;
  EXPECT_EQ(CollectBoth(20), 416);
  EXPECT_EQ(CopyLastErrorMessage(), "TriggerCameraAndProjector ret=416");
  // The board is stopped although it refused to start, and both cameras, armed by then, are
  // stopped as well.
  EXPECT_EQ(rig.board.stops, 1);
  EXPECT_EQ(rig.left->CallsOf("StopGrabbing").size(), 1u);
  EXPECT_EQ(rig.right->CallsOf("StopGrabbing").size(), 1u);
}

// The second camera loses a frame; the board's state after its sequence decides the code.
TEST_F(CollectionTest, AfterTheSecondCameraLostAFrameTheBoardStatusDecides) {
  struct Case {
    const char* name;
    std::int32_t status;
    bool stuck;
    int query_result;
    int code;
    const char* message;
  };
  // With the board finished, the lost frame's own code 209 stands. Status 3 turns it into 302, and
  // 4 or 5 into 305, while the message still names the camera. A failed query or a board that
  // keeps running replaces the message too.
  const Case cases[] = {
      {"finished", 1, false, 0, 209, "[1]Failed grabbing img!"},
      {"status 3", 3, false, 0, 302, "[1]Failed grabbing img!"},
      {"status 4", 4, false, 0, 305, "[1]Failed grabbing img!"},
      {"status 5", 5, false, 0, 305, "[1]Failed grabbing img!"},
      {"no status", 1, false, 4, 305, "IDevice can not get status!"},
      {"stuck running", 1, true, 0, 304, "Waiting for projector status timeout!"},
  };
  for (const Case& c : cases) {
    // A new rig for each case, since faults are keyed by trigger number and the counters would
    // carry over.
    DoubleRig duet(MakeCameraDouble(4), MakeCameraDouble(2));
    ProjectPatterns(duet.board, 0, 20, 6);
    duet.board.status_after_sequence = c.status;
    duet.board.stuck_running = c.stuck;
    duet.board.status_query_result = c.query_result;
    duet.right->faults[3] = FrameFault::Incomplete;
    auto left = FullFrames(*duet.left, 20);
    auto right = FullFrames(*duet.right, 20);
    EXPECT_EQ(_Collection(&duet.board, duet.left, left.get(), duet.right, right.get(), PixelFormat_Mono, 20, nullptr,
                          FrameCallback()),
              c.code)
        << c.name;
    EXPECT_EQ(CopyLastErrorMessage(), c.message) << c.name;
    // Only a lower bound, because a board stuck running may be polled many times before the wait
    // gives up.
    EXPECT_GE(duet.board.status_queries, 1) << c.name;
    EXPECT_EQ(duet.board.stops, 1) << c.name;
  }
}

TEST_F(CollectionTest, AFirstCameraThatFallsSilentEndsTheBurstWithoutAskingTheBoard) {
  ProjectPatterns(rig.board, 0, 20, 6);
  rig.left->faults[5] = FrameFault::Missing;
  EXPECT_EQ(CollectBoth(20), 215);
  EXPECT_EQ(CopyLastErrorMessage(), "[0]Waiting for Camera timeout!");
  // Unlike a broken frame of the second camera, silence of the first returns its own code 215 and
  // the board's status plays no part.
  EXPECT_EQ(rig.board.status_queries, 0);
  EXPECT_EQ(rig.board.stops, 1);
  EXPECT_EQ(rig.right->CallsOf("StopGrabbing").size(), 1u);
}

// A list getter that takes longer than the silence limit while the last frame comes in must not
// be taken for a camera that fell silent.
TEST_F(CollectionTest, ASlowListReadIsNotTakenForSilence) {
  DoubleRig solo(MakeCameraDouble(4), nullptr);
  ProjectPatterns(solo.board, 40, 3, 4);
  TriggeredCameraDouble& camera = *solo.left;
  // The trigger for the third frame delivers nothing; the hook below hands that frame over by
  // hand.
  camera.faults[2] = FrameFault::Missing;
  bool delivered = false;
  camera.before_failed_read = [&] {
    // Acts once, when two of the three frames are in. The qualified call runs the base class
    // getter and bypasses any override in the derived double.
    if (delivered || camera.Camera2DDouble::GetGrabbedIndices().size() != 2) return;
    delivered = true;
    // Stamp 42 is that of the missing pattern, 40 + 2. The frame comes in before the sleep, so it
    // is already there when the slow read returns, and a timeout judged by the clock alone would
    // lose it.
    camera.DeliverFrame(camera.FilledFrame(TriggeredCameraDouble::StampOf(42)));
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  };
  auto buffer = FullFrames(camera, 3);
  EXPECT_EQ(_Collection(&solo.board, solo.left, buffer.get(), nullptr, nullptr, PixelFormat_Mono, 3, nullptr,
                        FrameCallback()),
            0);
  EXPECT_TRUE(delivered);
  EXPECT_TRUE(HoldsPatterns(*buffer, {40, 41, 42}));
}

// Frames 400 ms apart: the whole burst takes longer than the silence limit, but never falls silent.
TEST_F(CollectionTest, FramesThatKeepComingNeverTimeOut) {
  // Three gaps of 400 ms exceed the limit together but not singly, so the wait has to start afresh
  // with each frame.
  DoubleRig slow(MakeCameraDouble(4), nullptr, 400000.0 / 6000.0);
  ProjectPatterns(slow.board, 0, 3, 4);
  auto buffer = FullFrames(*slow.left, 3);
  EXPECT_EQ(_Collection(&slow.board, slow.left, buffer.get(), nullptr, nullptr, PixelFormat_Mono, 3, nullptr,
                        FrameCallback()),
            0);
  EXPECT_TRUE(HoldsPatterns(*buffer, {0, 1, 2}));
}

TEST_F(CollectionTest, ABurstOfNoFramesStopsCamerasAndBoard) {
  // Zero frames is a success, not an error, and the cleanup still runs once for both cameras and
  // the board.
  EXPECT_EQ(CollectBoth(0), 0);
  EXPECT_EQ(rig.left->CallsOf("StopGrabbing").size(), 1u);
  EXPECT_EQ(rig.right->CallsOf("StopGrabbing").size(), 1u);
  EXPECT_EQ(rig.board.stops, 1);
}

// A camera writes its frames where its buffer's frames lie: a buffer too short for the burst, or
// with frames of another size than the camera's, is refused before any camera is armed.
TEST_F(CollectionTest, BuffersMustHoldTheBurstInTheirCamerasFrames) {
  auto short_buffer = FullFrames(*rig.left, 19);
  EXPECT_EQ(_Collection(&rig.board, rig.left, short_buffer.get(), rig.right, right_buffer.get(), PixelFormat_Mono, 20,
                        nullptr, FrameCallback()),
            500);
  EXPECT_EQ(CopyLastErrorMessage(), "[0]Buffer has room for 19 frames, 20 asked!");
  // 10x6 gives 60 bytes where the camera delivers 48. A larger frame is refused as well, since
  // frame k is looked for at k * frame_bytes and the sizes have to match exactly.
  auto wider = std::make_unique<Buffer>(10, 6, PixelFormat_Mono, 20);
  EXPECT_EQ(_Collection(&rig.board, rig.left, left_buffer.get(), rig.right, wider.get(), PixelFormat_Mono, 20, nullptr,
                        FrameCallback()),
            500);
  EXPECT_EQ(CopyLastErrorMessage(), "[1]Frame of 8x6 does not fit the buffer's frames of 60 bytes!");
  // When the size cannot be read, the camera's own code is returned rather than 500.
  rig.right->refuse = TriggeredCameraDouble::Refusing("GetHeight", 203);
  EXPECT_EQ(CollectBoth(20), 203);
  // Covers all three calls above: none of them got as far as arming a camera.
  EXPECT_TRUE(rig.left->CallsOf("StartGrabbing").empty());
  EXPECT_TRUE(rig.right->CallsOf("StartGrabbing").empty());
}

}  // namespace
}  // namespace Zelk
