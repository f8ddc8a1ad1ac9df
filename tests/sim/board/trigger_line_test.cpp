// The current-generation board simulator's trigger line, driven through the library's ZynqBrix, into
// simulated cameras.

#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

#include "sim/camera_sdk/common/trigger_listener.h"
#include "support/brix_trigger.h"
#include "support/camera_test_rig.h"
#include "support/zynq_sim_fixture.h"

namespace Zelk::Sim {
namespace {

using Testing::ArmForHardwareTrigger;
using Testing::Cameras;
using Testing::FrameCollector;
using Testing::Indices;
using Testing::PatternsOf;
using Testing::SetSequence;
using Testing::SmallCamera;
using Testing::StatusOnceFinished;
using Testing::TestRig;

class ZynqTriggerLine : public ZynqSimTest {
 protected:
  // Starts the simulated board on the rig's trigger channel, so that its edges reach the rig's
  // cameras. The check on Open is an EXPECT because ASSERT macros cannot be used in a function
  // that returns a value.
  std::unique_ptr<ZynqBrix> OpenBoard(const TestRig& rig, const std::vector<std::string>& knobs = {}) {
    StartBoard(knobs, {{"trigger_channel", rig.channel()}});
    auto brix = NewBoard();
    EXPECT_EQ(brix->Open(), 0);
    return brix;
  }
};

// Covers the whole path from board to frames: the order of patterns at both cameras, gapless
// trigger numbers, and then a sequence meant for one camera of the two.
TEST_F(ZynqTriggerLine, TwentyOnePatternsArriveAsTwentyOneFramesInPatternOrderAtBothCameras) {
  TestRig rig(Cameras{SmallCamera("L"), SmallCamera("R")});
  auto left = rig.Camera(0);
  auto right = rig.Camera(1);
  FrameCollector left_frames, right_frames;
  // Both cameras are armed before the board is triggered, so that the first edge already finds
  // them waiting.
  ArmForHardwareTrigger(*left, left_frames);
  ArmForHardwareTrigger(*right, right_frames);
  auto brix = OpenBoard(rig);
  // Here the last argument, 6, triggers both cameras; the later sequence uses 4 for the left one
  // alone.
  SetSequence(*brix, 21, 3000, 6);
  ASSERT_EQ(brix->TriggerCameraAndProjector(), 0);
  ASSERT_TRUE(left_frames.WaitFor(21));
  ASSERT_TRUE(right_frames.WaitFor(21));
  EXPECT_EQ(StatusOnceFinished(*brix), 1);
  EXPECT_EQ(PatternsOf(left_frames.Stamps()), Indices(21));
  EXPECT_EQ(PatternsOf(right_frames.Stamps()), Indices(21));
  EXPECT_EQ(left->FrameCounter(), 21u);
  const std::vector<FrameStamp> stamps = left_frames.Stamps();
  // The numbers are compared with the first frame's, so the test depends on steps of one and not
  // on where the count starts.
  for (size_t k = 1; k < stamps.size(); ++k) EXPECT_EQ(stamps[k].trigger_sequence, stamps[0].trigger_sequence + k);

  // The left camera alone: the right one sees edges that are not its own.
  SetSequence(*brix, 3, 3000, 4);
  ASSERT_EQ(brix->TriggerCameraAndProjector(), 0);
  // The collector keeps the frames of the first sequence, so the total to wait for is 21 + 3 = 24.
  ASSERT_TRUE(left_frames.WaitFor(24));
  EXPECT_EQ(StatusOnceFinished(*brix), 1);
  EXPECT_EQ(right_frames.Frames().size(), 21u);
  // An edge addressed to another camera does not count as ignored.
  EXPECT_EQ(right->EdgesIgnored(), 0u);
}

TEST_F(ZynqTriggerLine, StatusIsRunningWhileTheSequenceRunsThenStandby) {
  TestRig rig(Cameras{SmallCamera("L")});
  auto camera = rig.Camera();
  FrameCollector frames;
  ArmForHardwareTrigger(*camera, frames);
  auto brix = OpenBoard(rig);
  // Five patterns of 200 ms take about a second, which leaves the status query right after the
  // trigger ample time to find the board still running, status 2.
  SetSequence(*brix, 5, 200000, 4);
  ASSERT_EQ(brix->TriggerCameraAndProjector(), 0);
  std::int32_t status = 0;
  ASSERT_EQ(brix->GetTriggerStatus(&status), 0);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(StatusOnceFinished(*brix), 1);
  EXPECT_EQ(PatternsOf(frames.Stamps()), Indices(5));
}

TEST_F(ZynqTriggerLine, StopTriggerCancelsTheSequence) {
  TestRig rig(Cameras{SmallCamera("L")});
  auto camera = rig.Camera();
  FrameCollector frames;
  ArmForHardwareTrigger(*camera, frames);
  auto brix = OpenBoard(rig);
  // At 100 ms a pattern the sequence needs over two seconds, so a stop after the second frame
  // falls well inside it.
  SetSequence(*brix, 21, 100000, 4);
  ASSERT_EQ(brix->TriggerCameraAndProjector(), 0);
  ASSERT_TRUE(frames.WaitFor(2));
  ASSERT_EQ(brix->StopTrigger(), 0);
  std::int32_t status = 0;
  ASSERT_EQ(brix->GetTriggerStatus(&status), 0);
  // A stopped sequence reports the same 1 as one that ran to its end; only the frame count tells
  // them apart.
  EXPECT_EQ(status, 1);
  const size_t at_stop = frames.Frames().size();
  // Three more patterns' time: at most the frame of an edge sent just before the stop comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LE(frames.Frames().size(), at_stop + 1);
  EXPECT_LT(frames.Frames().size(), 21u);
}

TEST_F(ZynqTriggerLine, ProjectionWithoutTriggersSendsEventsForNoCamera) {
  TestRig rig(Cameras{SmallCamera("L")});
  auto camera = rig.Camera();
  FrameCollector frames;
  ArmForHardwareTrigger(*camera, frames);
  std::string error;
  // The test listens on the rig's channel beside the camera, because events that address no camera
  // produce no frames to look at. It binds before the board is triggered so that no event is
  // missed.
  auto listener = TriggerListener::Bind(rig.channel(), &error);
  ASSERT_NE(listener, nullptr) << error;
  auto brix = OpenBoard(rig);
  SetSequence(*brix, 3, 3000, 4);
  // Puts image 20 in the third place, so the third event must carry 20 and not its position, 2.
  brix->m_brix_settings.image_array[2] = 20;
  ASSERT_EQ(brix->TriggerProjector(), 0);
  std::vector<TriggerEvent> events;
  while (events.size() < 3) {
    // Waits up to five seconds for the channel to become readable, then takes events until Receive
    // has none left, since one wake-up may stand for several.
    pollfd fd{listener->fd(), POLLIN, 0};
    ASSERT_GT(poll(&fd, 1, 5000), 0) << "no event";
    TriggerEvent event;
    while (listener->Receive(&event)) events.push_back(event);
  }
  EXPECT_EQ(StatusOnceFinished(*brix), 1);
  ASSERT_EQ(events.size(), 3u);
  const uint16_t patterns[3] = {0, 1, 20};
  for (size_t k = 0; k < 3; ++k) {
    // An empty mask is what keeps the camera from exposing, while pattern, exposure and colour are
    // still reported.
    EXPECT_EQ(events[k].camera_mask, 0);
    EXPECT_EQ(events[k].pattern_index, patterns[k]);
    EXPECT_EQ(events[k].exposure_us, 3000u);
    EXPECT_EQ(events[k].brightness, 240);
    EXPECT_EQ(events[k].colour, 2);  // the calibration colour the board opened with
    EXPECT_EQ(events[k].sequence, events[0].sequence + k);
  }
  EXPECT_TRUE(frames.Frames().empty());
  EXPECT_EQ(camera->EdgesIgnored(), 0u);
}

// Each case gets its own rig and board, and the trigger itself succeeds in all of them: the faults
// show up later, in the status or in the number of frames.
TEST_F(ZynqTriggerLine, FaultKnobsShowInStatusAndFrames) {
  struct Case {
    std::vector<std::string> knobs;
    int trigger_result;
    size_t frames;
    int status;  // once no longer running; -1 when the query fails
    int status_result;
  };
  // With trigger_after=2 two frames arrive before status 4 is reported; without it no frame comes.
  // A failing status query leaves the sequence alone, so all four frames arrive although the
  // status cannot be read.
  const Case cases[] = {
      {{"trigger_status=3"}, 0, 0, 3, 0},
      {{"trigger_status=4", "trigger_after=2"}, 0, 2, 4, 0},
      {{"trigger_status=5", "trigger_after=1"}, 0, 1, 5, 0},
      {{"fail_status_query=4"}, 0, 4, -1, 4},
  };
  for (const Case& c : cases) {
    TestRig rig(Cameras{SmallCamera("L")});
    auto camera = rig.Camera();
    FrameCollector frames;
    ArmForHardwareTrigger(*camera, frames);
    auto brix = OpenBoard(rig, c.knobs);
    SetSequence(*brix, 4, 3000, 4);
    ASSERT_EQ(brix->TriggerCameraAndProjector(), c.trigger_result) << c.knobs[0];
    EXPECT_EQ(StatusOnceFinished(*brix), c.status) << c.knobs[0];
    std::int32_t status = 0;
    EXPECT_EQ(brix->GetTriggerStatus(&status), c.status_result) << c.knobs[0];
    // A sequence that failed sends nothing after it reports the failure.
    ASSERT_TRUE(frames.WaitFor(c.frames)) << c.knobs[0];
    EXPECT_EQ(PatternsOf(frames.Stamps()), Indices(static_cast<int>(c.frames))) << c.knobs[0];
    // The client goes before the simulator it talks to, and the simulator is stopped so that the
    // next case can start one with other knobs.
    brix.reset();
    sim.Stop();
  }
}

// The knob affects the reported status and not the sequence: all four frames arrive while the
// status stays at 2, until StopTrigger brings it to 1.
TEST_F(ZynqTriggerLine, StuckAtRunningUntilStopped) {
  TestRig rig(Cameras{SmallCamera("L")});
  auto camera = rig.Camera();
  FrameCollector frames;
  ArmForHardwareTrigger(*camera, frames);
  auto brix = OpenBoard(rig, {"stuck_running=1"});
  SetSequence(*brix, 4, 3000, 4);
  ASSERT_EQ(brix->TriggerCameraAndProjector(), 0);
  ASSERT_TRUE(frames.WaitFor(4));
  std::int32_t status = 0;
  ASSERT_EQ(brix->GetTriggerStatus(&status), 0);
  EXPECT_EQ(status, 2);
  ASSERT_EQ(brix->StopTrigger(), 0);
  ASSERT_EQ(brix->GetTriggerStatus(&status), 0);
  EXPECT_EQ(status, 1);
}

}  // namespace
}  // namespace Zelk::Sim
