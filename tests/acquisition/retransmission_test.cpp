/*
 * Tests collecting frames again after a first pass lost one. The second pass triggers the board
 * once for each frame with a single pattern, one camera after the other, so the list of started
 * sequences shows exactly what was repeated. Fault numbers count a camera's triggers across both
 * passes: after a first pass of 20, trigger 20 is the first retry of frame 0. The board settings
 * are rewritten for the single triggers and must be back in place at the end, whether the retries
 * succeed or not.
 */
#include <gtest/gtest.h>

#include "acquisition/collection.h"
#include "collection_checks.h"
#include "foundation/last_error.h"
#include "support/double_rig.h"
#include "support/log_capture.h"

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

// Compares field by field, including the whole image array, whose first entry the single triggers
// overwrite. A field added to BrixSettings has to be added here to be covered.
bool SameSettings(const BrixSettings& a, const BrixSettings& b) {
  return std::equal(std::begin(a.image_array), std::end(a.image_array), std::begin(b.image_array)) &&
         a.patterns_num == b.patterns_num && a.rounds == b.rounds && a.trigger_wait == b.trigger_wait &&
         a.cameras == b.cameras && a.exposure_us == b.exposure_us && a.brightness == b.brightness &&
         a.color == b.color && a.laser_delay == b.laser_delay;
}

// A null buffer also leaves out its camera, so one rig can be collected from either side or from
// both.
int Retransmit(DoubleRig& rig, Buffer* left, Buffer* right, int count) {
  return _Collection_LostFrameRetransmission(&rig.board, left ? rig.left : nullptr, left, right ? rig.right : nullptr,
                                             right, PixelFormat_Mono, count, nullptr, FrameCallback());
}

// Each of the re-collected frames is triggered alone, with the pattern the first pass showed for it,
// for the camera being collected; a camera collected alone keeps the mask of the first pass.
TEST(Retransmission, AnIncompleteFrameBringsEveryFrameBackPatternByPattern) {
  for (const int index : {4, 2}) {
    DoubleRig rig(index == 4 ? MakeCameraDouble(4) : nullptr, index == 2 ? MakeCameraDouble(2) : nullptr);
    TriggeredCameraDouble& camera = index == 4 ? *rig.left : *rig.right;
    ProjectPatterns(rig.board, 30, 20, index);
    // A copy, since the collection changes the board's settings in place.
    const BrixSettings before = rig.board.m_brix_settings;
    // Only trigger 3 fails. The retry of frame 3 is trigger 23 and succeeds, yet all 20 frames are
    // taken again, not just the broken one.
    camera.faults[3] = FrameFault::Incomplete;
    auto buffer = FullFrames(camera, 20);
    LogCapture log;
    ASSERT_EQ(Retransmit(rig, index == 4 ? buffer.get() : nullptr, index == 2 ? buffer.get() : nullptr, 20), 0);
    EXPECT_TRUE(HoldsPatterns(*buffer, PatternRun(30, 20))) << index;
    EXPECT_EQ(buffer->data, buffer->Memory());
    EXPECT_TRUE(SameSettings(rig.board.m_brix_settings, before));
    const auto started = rig.board.Started();
    // One sequence for the first pass and one for each of the 20 frames.
    ASSERT_EQ(started.size(), 21u);
    for (int k = 0; k < 20; ++k) {
      const BrixSettings& single = started[static_cast<std::size_t>(k) + 1];
      EXPECT_EQ(single.patterns_num, 1);
      EXPECT_EQ(single.image_array[0], 30 + k);
      EXPECT_EQ(single.cameras, index);
      EXPECT_EQ(single.exposure_us, before.exposure_us);
    }
    EXPECT_TRUE(log.Mentions("_Collection_LostFrameRetransmission:Full Retransmission! failed_imgs + suceess_imgs 20"));
    EXPECT_TRUE(log.Mentions("Start Retransmission"));
    // The log names cameras by position, not by board index: 4 is the first position and 2 the
    // second.
    const std::string slot = index == 4 ? "camera_0" : "camera_1";
    EXPECT_TRUE(log.Mentions(slot + " Auto LostFrameRetransmission! Frame 19"));
  }
}

// Two cameras of different frame sizes: every frame goes back to its place in its own camera's buffer.
TEST(Retransmission, TwoCamerasOfDifferentSizesAreCollectedAgainIntoTheirOwnFrames) {
  // Frames of 48 and 40 bytes, so a retry written with the other camera's frame size would land in
  // the wrong place.
  DoubleRig rig(MakeCameraDouble(4, 8, 6), MakeCameraDouble(2, 10, 4));
  ProjectPatterns(rig.board, 0, 20, 6);
  rig.right->faults[5] = FrameFault::Incomplete;
  auto left = FullFrames(*rig.left, 20);
  auto right = FullFrames(*rig.right, 20);
  ASSERT_EQ(Retransmit(rig, left.get(), right.get(), 20), 0);
  EXPECT_TRUE(HoldsPatterns(*left, PatternRun(0, 20)));
  EXPECT_TRUE(HoldsPatterns(*right, PatternRun(0, 20)));
  const auto started = rig.board.Started();
  // 1 + 20 + 20: entries 1 to 20 repeat the left camera and 21 to 40 the right. The mask narrows
  // from 6 to the one camera being repeated, and the left is repeated although only the right lost
  // a frame.
  ASSERT_EQ(started.size(), 41u);
  EXPECT_EQ(started[1].cameras, 4);
  EXPECT_EQ(started[20].cameras, 4);
  EXPECT_EQ(started[21].cameras, 2);
  EXPECT_EQ(started[21].image_array[0], 0);
  EXPECT_EQ(started[40].image_array[0], 19);
}

TEST(Retransmission, AFrameLostTwiceStopsItAndTheSettingsComeBack) {
  DoubleRig rig(MakeCameraDouble(4), MakeCameraDouble(2));
  ProjectPatterns(rig.board, 0, 20, 6);
  const BrixSettings before = rig.board.m_brix_settings;
  // The first pass, then frame 0 of the left camera twice.
  for (const int trigger : {0, 20, 21}) rig.left->faults[trigger] = FrameFault::Incomplete;
  auto left = FullFrames(*rig.left, 20);
  auto right = FullFrames(*rig.right, 20);
  EXPECT_EQ(Retransmit(rig, left.get(), right.get(), 20), 209);
  // The first pass plus two tries at frame 0: an incomplete frame gets one more try before its
  // code 209 ends the whole retransmission.
  EXPECT_EQ(rig.board.Started().size(), 3u);  // the right camera is not collected again
  EXPECT_TRUE(SameSettings(rig.board.m_brix_settings, before));
  // After the failure, data points to the start of the memory, not to the frame being retried.
  EXPECT_EQ(left->data, left->Memory());
}

TEST(Retransmission, AFrameThatTimesOutStopsItAtOnce) {
  DoubleRig rig(MakeCameraDouble(4), nullptr);
  ProjectPatterns(rig.board, 0, 5, 4);
  // Trigger 0 is in the first pass of 5 frames, trigger 5 is the first retry of frame 0.
  for (const int trigger : {0, 5}) rig.left->faults[trigger] = FrameFault::Missing;
  auto buffer = FullFrames(*rig.left, 5);
  EXPECT_EQ(Retransmit(rig, buffer.get(), nullptr, 5), 215);
  // A missing frame, unlike an incomplete one, gets no second try: one sequence for the first pass
  // and one retry.
  EXPECT_EQ(rig.board.Started().size(), 2u);
}

// The board keeps the patterns of 32 frames: a longer burst cannot be triggered frame by frame.
TEST(Retransmission, MoreFramesThanTheBoardHoldsAreNotCollectedAgain) {
  DoubleRig rig(MakeCameraDouble(4), nullptr);
  rig.board.m_brix_settings.patterns_num = 33;
  auto buffer = FullFrames(*rig.left, 33);
  // The count is checked ahead of the first pass, so the burst is refused even though no frame has
  // been lost yet.
  EXPECT_EQ(Retransmit(rig, buffer.get(), nullptr, 33), 416);
  EXPECT_EQ(CopyLastErrorMessage(), "Can not collect 33 frames again, the board holds 32 patterns!");
  EXPECT_TRUE(rig.board.Started().empty());
}

TEST(Retransmission, ABufferThatDoesNotFitItsCameraIsRefusedBeforeAnything) {
  DoubleRig rig(MakeCameraDouble(4, 8, 6), MakeCameraDouble(2, 10, 4));
  auto left = FullFrames(*rig.left, 20);
  auto right = FullFrames(*rig.left, 20);  // sized for the left camera
  // The right buffer has 48 bytes a frame and its camera delivers 40. Having room to spare does
  // not help, as sizes must match, and the well-fitting left camera is not started either.
  EXPECT_EQ(Retransmit(rig, left.get(), right.get(), 20), 500);
  EXPECT_EQ(CopyLastErrorMessage(), "[1]Frame of 10x4 does not fit the buffer's frames of 48 bytes!");
  EXPECT_TRUE(rig.board.Started().empty());
}

}  // namespace
}  // namespace Zelk
