// The older-generation board simulator's trigger line, driven through the library's PeltoBrix over the
// simulated serial line, into simulated cameras.

#include <gtest/gtest.h>

#include <thread>

#include "board/brix_factory.h"
#include "board/pelto/pelto_brix.h"
#include "support/brix_trigger.h"
#include "support/camera_test_rig.h"
#include "support/device_table_fixture.h"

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

// Holds the simulated board, the faked port scan that makes the library find it, and the library's
// handle to it. A test creates its TestRig and arms the cameras first, then calls OpenBoard, which
// needs the rig's path.
class PeltoTriggerLine : public testing::Test {
 protected:
  // Lists and opens an older board on a pseudo-terminal whose trigger line is the rig's.
  void OpenBoard(const TestRig& rig, std::vector<std::string> knobs = {}) {
    // The rig's options are appended, so a case's own knobs stay at the front of the command line.
    knobs.insert(knobs.end(), {"--rig", rig.path(), "--udata", "{}"});
    // The board must be up before the scan is faked, because the scan result carries the
    // pseudo-terminal's path.
    board_ = std::make_unique<Pelto::Testing::SimulatedOlderDevice>(Pelto::kDevicePortSerial, std::move(knobs));
    ASSERT_TRUE(board_->Ready());
    scope_ = std::make_unique<BRIX::Testing::FakeScanScope>();
    // One scan result, so the listing below must find exactly one board and infos[0] is the
    // simulated one.
    BRIX::Testing::FakeScanResults() = {BRIX::Testing::Scanned(board_->PtyPath(), "PB-T")};
    BrixInfo infos[1];
    ASSERT_EQ(ListPeltoBrixInfos(infos, 1), 1);
    brix_ = BrixCreate(infos[0]);
    ASSERT_NE(brix_, nullptr);
    ASSERT_EQ(brix_->Open(), 0);
  }
  void CloseBoard() {
    // The check makes a second call harmless: FaultKnobs closes the board in each pass, and
    // TearDown calls this again.
    if (brix_ != nullptr) {
      // The handle is closed and destroyed while the simulated board still runs, so Close has a
      // live serial line to talk to. The scan scope and the board go afterwards.
      brix_->Close();
      BrixDestroy(brix_);
      brix_ = nullptr;
    }
    scope_.reset();
    board_.reset();
  }
  void TearDown() override { CloseBoard(); }

  std::unique_ptr<Pelto::Testing::SimulatedOlderDevice> board_;
  std::unique_ptr<BRIX::Testing::FakeScanScope> scope_;
  // An owning raw pointer: it comes from BrixCreate, must go back through BrixDestroy, and is null
  // while no board is open.
  Brix* brix_ = nullptr;
};

TEST_F(PeltoTriggerLine, TwentyOnePatternsOfTheStartCommandArriveAsTwentyOneFramesInPatternOrder) {
  TestRig rig(Cameras{SmallCamera("L"), SmallCamera("R")});
  auto left = rig.Camera(0);
  auto right = rig.Camera(1);
  FrameCollector left_frames, right_frames;
  // The cameras are armed before the sequence is triggered; a pattern shown earlier would give no
  // frame.
  ArmForHardwareTrigger(*left, left_frames);
  ArmForHardwareTrigger(*right, right_frames);
  OpenBoard(rig);
  SetSequence(*brix_, 21, 3000, 4);
  ASSERT_EQ(brix_->TriggerCameraAndProjector(), 0);
  ASSERT_TRUE(left_frames.WaitFor(21));
  EXPECT_EQ(StatusOnceFinished(*brix_), 1);
  EXPECT_EQ(PatternsOf(left_frames.Stamps()), Indices(21));
  EXPECT_EQ(left_frames.Frames()[0].exposure_us, 1000.0);
  // The right camera is armed just like the left, so its empty list shows that this sequence
  // triggers the first camera alone.
  EXPECT_TRUE(right_frames.Frames().empty());
}

TEST_F(PeltoTriggerLine, StatusIsRunningWhileTheSequenceRunsAndStopCancelsIt) {
  TestRig rig(Cameras{SmallCamera("L")});
  auto camera = rig.Camera();
  FrameCollector frames;
  ArmForHardwareTrigger(*camera, frames);
  OpenBoard(rig);
  // A much larger value than the 3000 above slows the sequence, so that the status query and the
  // stop both fall within it.
  SetSequence(*brix_, 21, 100000, 4);
  ASSERT_EQ(brix_->TriggerCameraAndProjector(), 0);
  std::int32_t status = 0;
  ASSERT_EQ(brix_->GetTriggerStatus(&status), 0);
  // 2 means running. After the stop the status is 1, the same as after a sequence that ended by
  // itself.
  EXPECT_EQ(status, 2);
  ASSERT_TRUE(frames.WaitFor(2));
  ASSERT_EQ(brix_->StopTrigger(), 0);
  ASSERT_EQ(brix_->GetTriggerStatus(&status), 0);
  EXPECT_EQ(status, 1);
  const size_t at_stop = frames.Frames().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // One frame may already be under way when the stop arrives, hence the + 1. The 300 ms give
  // further frames time to show up if the stop had no effect.
  EXPECT_LE(frames.Frames().size(), at_stop + 1);
  EXPECT_LT(frames.Frames().size(), 21u);
}

// The board's states as PeltoBrix reports them: 3 (cable not connected) as 4, 4 as 3.
TEST_F(PeltoTriggerLine, FaultKnobsShowInStatusAndFrames) {
  struct Case {
    std::vector<std::string> knobs;
    size_t frames;
    // As the library reports it, not as the board's knob gives it.
    int status;  // once no longer running; -1 when the query fails
  };
  // Row by row: state 3 after two patterns gives two frames and status 4; state 5 after one
  // pattern gives one frame and status 0; a stuck board shows all four patterns but stays at 2; a
  // failing query leaves the four frames intact and the status unreadable.
  const Case cases[] = {
      {{"--trigger-status", "3", "--trigger-after", "2"}, 2, 4},
      {{"--trigger-status", "5", "--trigger-after", "1"}, 1, 0},
      {{"--stuck-running"}, 4, 2},
      {{"--fail-status-query", "9"}, 4, -1},
  };
  for (const Case& c : cases) {
    TestRig rig(Cameras{SmallCamera("L")});
    auto camera = rig.Camera();
    FrameCollector frames;
    ArmForHardwareTrigger(*camera, frames);
    OpenBoard(rig, c.knobs);
    // Long enough that the library's status read right after the start still finds it running.
    SetSequence(*brix_, 4, 50000, 4);
    // The trigger call reads the status right after the start. When that query fails it returns 1,
    // although the sequence has started and its frames still arrive.
    ASSERT_EQ(brix_->TriggerCameraAndProjector(), c.status == -1 ? 1 : 0) << c.knobs[0];
    ASSERT_TRUE(frames.WaitFor(c.frames)) << c.knobs[0];
    // A stuck board never leaves the running state, so waiting for the end would be pointless; one
    // query is made after the last frame instead.
    if (c.status == 2) {
      std::int32_t status = 0;
      ASSERT_EQ(brix_->GetTriggerStatus(&status), 0);
      EXPECT_EQ(status, 2) << "stuck after its last pattern";
    } else {
      EXPECT_EQ(StatusOnceFinished(*brix_), c.status) << c.knobs[0];
    }
    EXPECT_EQ(PatternsOf(frames.Stamps()), Indices(static_cast<int>(c.frames))) << c.knobs[0];
    // Closed within the pass, while this pass's rig still exists, so that the next case can open a
    // new board with its own knobs.
    CloseBoard();
  }
}

}  // namespace
}  // namespace Zelk::Sim
