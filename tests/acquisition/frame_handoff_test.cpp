/*
 * Checks how collected frames are passed to a callback on a thread pool, alone for one camera and
 * in pairs for two. HandOffs records the ids from the workers, and the tests compare them with the
 * run of ids expected or look at how a burst ends when pairing, a frame or the board fails. The
 * first tests go through Collect3D, the others call _Collection with a pool of their own.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "acquisition/collection.h"
#include "acquisition/idevice.h"
#include "foundation/last_error.h"
#include "foundation/thread_pool.h"
#include "support/double_rig.h"

namespace Zelk {
namespace {

using Testing::DoubleRig;
using Testing::FrameFault;
using Testing::MakeCameraDouble;
using Testing::TriggeredCameraDouble;
using Testing::TriggerEvent;

// The ids each camera's buffer was handed off with, gathered from the pool's workers.
struct HandOffs {
  // Guards the sets below, as callbacks may run on several workers at once. They are multisets so
  // that a frame handed off twice shows up as a difference.
  std::mutex mutex;
  std::multiset<int> pairs, firsts, seconds;
  // The callback keeps a pointer to this object and may be called only while it lives. Which
  // buffers are non-null decides the set that takes the id.
  FrameCallback Callback() {
    return [this](Buffer* first, Buffer* second, const nlohmann::json& frame) {
      std::lock_guard<std::mutex> lock(mutex);
      const int id = frame.at("id").get<int>();
      (first && second ? pairs : first ? firsts : seconds).insert(id);
    };
  }
};

std::multiset<int> Ids(int count) {
  std::multiset<int> ids;
  for (int i = 0; i < count; ++i) ids.insert(i);
  return ids;
}

TEST(FrameHandOff, EveryFrameOfOneCameraIsHandedOffAsItArrives) {
  DoubleRig rig(MakeCameraDouble(4), nullptr);
  HandOffs seen;
  CollectionParam3D param;
  param.pattern_mode = PatternMode{1};
  ASSERT_EQ(rig.device->Collect3D(param, seen.Callback()), 0);
  // Read without the lock, which relies on all callbacks being done when Collect3D returns.
  EXPECT_EQ(seen.firsts, Ids(20));
  EXPECT_TRUE(seen.pairs.empty());
}

TEST(FrameHandOff, FramesOfTwoCamerasGoTogether) {
  DoubleRig rig(MakeCameraDouble(4), MakeCameraDouble(2));
  HandOffs seen;
  CollectionParam3D param;
  // Mode 5 has the 16 images 0 to 15, and index 6 selects cameras 4 and 2 together.
  param.pattern_mode = PatternMode{5};
  param.camera_index = 6;
  ASSERT_EQ(rig.device->Collect3D(param, seen.Callback()), 0);
  EXPECT_EQ(seen.pairs, Ids(16));
  EXPECT_TRUE(seen.firsts.empty());
}

// The right camera numbers its frames by its own counter and missed the first: its list starts at 1
// while the left one starts at 0, so nothing pairs and the lists stop changing.
TEST(FrameHandOff, ListsThatNeverPairEndInSilence) {
  DoubleRig rig(MakeCameraDouble(4), MakeCameraDouble(2));
  rig.right->faults[0] = FrameFault::Missing;
  rig.right->render = [](const TriggerEvent& event, int, TriggeredCameraDouble::Frame* frame) {
    std::fill(frame->bytes.begin(), frame->bytes.end(), TriggeredCameraDouble::StampOf(event.pattern));
    // Replaces the position with the trigger's sequence number, so the missing frame leaves a gap
    // at 0 instead of the later frames moving up.
    frame->position = event.sequence;
  };
  rig.board.m_brix_settings.cameras = 6;
  rig.board.m_brix_settings.patterns_num = 4;
  Buffer left(8, 6, PixelFormat_Mono, 4);
  Buffer right(8, 6, PixelFormat_Mono, 4);
  ThreadPool pool;
  HandOffs seen;
  // Unlike the line scan, which skips a frame without a partner, this hand-off stays at the
  // unmatched start of the lists until the silence limit ends it with 215.
  EXPECT_EQ(_Collection(&rig.board, rig.left, &left, rig.right, &right, PixelFormat_Mono, 4, &pool, seen.Callback()),
            215);
  EXPECT_EQ(CopyLastErrorMessage(), "Waitting for Camera timeout!");
  EXPECT_TRUE(seen.pairs.empty());
  EXPECT_EQ(rig.board.stops, 1);
}

TEST(FrameHandOff, ALostFrameEndsTheHandOff) {
  DoubleRig rig(MakeCameraDouble(4), nullptr);
  rig.left->faults[2] = FrameFault::Incomplete;
  rig.board.m_brix_settings.cameras = 4;
  rig.board.m_brix_settings.patterns_num = 5;
  Buffer buffer(8, 6, PixelFormat_Mono, 5);
  ThreadPool pool;
  HandOffs seen;
  EXPECT_EQ(_Collection(&rig.board, rig.left, &buffer, nullptr, nullptr, PixelFormat_Mono, 5, &pool, seen.Callback()),
            209);
  EXPECT_EQ(CopyLastErrorMessage(), "Failed grabbing img!");
}

TEST(FrameHandOff, ABoardThatCannotTellItsStatusEndsTheBurst) {
  DoubleRig rig(MakeCameraDouble(4), nullptr);
  // No frame is lost here: with a hand-off the board is asked for its status during a normal burst
  // too. The query's own code 8 is reported as 305.
  rig.board.status_query_result = 8;
  rig.board.m_brix_settings.cameras = 4;
  Buffer buffer(8, 6, PixelFormat_Mono, 20);
  ThreadPool pool;
  HandOffs seen;
  EXPECT_EQ(_Collection(&rig.board, rig.left, &buffer, nullptr, nullptr, PixelFormat_Mono, 20, &pool, seen.Callback()),
            305);
  EXPECT_EQ(CopyLastErrorMessage(), "IDevice can not get status!");
  EXPECT_EQ(rig.left->CallsOf("StopGrabbing").size(), 1u);
}

}  // namespace
}  // namespace Zelk
