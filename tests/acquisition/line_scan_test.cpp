#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "acquisition/collection.h"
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

// Frames numbered by the trigger that took them, as a camera's frame counter numbers them.
void NumberBySequence(TriggeredCameraDouble& camera) {
  camera.render = [](const TriggerEvent& event, int, TriggeredCameraDouble::Frame* frame) {
    std::fill(frame->bytes.begin(), frame->bytes.end(), TriggeredCameraDouble::StampOf(event.pattern));
    frame->position = event.sequence;
  };
}

class LineScanTest : public ::testing::Test {
 protected:
  LineScanTest() : rig(MakeCameraDouble(4), MakeCameraDouble(2)) {
    rig.board.m_brix_settings.cameras = 6;
    rig.board.m_brix_settings.patterns_num = 4;
  }
  int Scan(ThreadPool* pool, const FrameCallback& callback) {
    return _Collection_LineScan(&rig.board, rig.left, &left, rig.right, &right, PixelFormat_Mono, 4, pool, callback);
  }

  DoubleRig rig;
  Buffer left{8, 6, PixelFormat_Mono, 4};
  Buffer right{8, 6, PixelFormat_Mono, 4};
};

// The right camera's frame 0 arrived broken: the left frame 0 has no partner and is skipped, the
// others pair; the broken frame makes the scan a failure.
TEST_F(LineScanTest, FramesPairByIndexAndALostOneFailsTheScan) {
  NumberBySequence(*rig.right);
  rig.right->faults[0] = FrameFault::Incomplete;
  std::mutex mutex;
  std::multiset<int> ids;
  ThreadPool pool;
  EXPECT_EQ(Scan(&pool,
                 [&](Buffer*, Buffer*, const nlohmann::json& frame) {
                   std::lock_guard<std::mutex> lock(mutex);
                   ids.insert(frame.at("id").get<int>());
                 }),
            209);
  EXPECT_EQ(ids, (std::multiset<int>{1, 2, 3}));
  EXPECT_EQ(CopyLastErrorMessage(), "Failed grabbing img!");
}

TEST_F(LineScanTest, WithoutACallbackFramesAreOnlyCounted) {
  EXPECT_EQ(Scan(nullptr, FrameCallback()), 0);
  EXPECT_EQ(rig.board.stops, 1);
}

TEST_F(LineScanTest, NeedsBothCameras) {
  EXPECT_EQ(_Collection_LineScan(&rig.board, rig.left, &left, nullptr, nullptr, PixelFormat_Mono, 4, nullptr,
                                 FrameCallback()),
            500);
  EXPECT_EQ(CopyLastErrorMessage(), "LineScan Need Left and Right!");
}

// The first camera is armed when the second refuses: it is stopped too, so nothing more reaches a
// buffer the caller may free.
TEST_F(LineScanTest, ASecondCameraThatCannotArmLeavesNoCameraArmed) {
  rig.right->refuse = TriggeredCameraDouble::Refusing("StartGrabbing", 203);
  EXPECT_EQ(Scan(nullptr, FrameCallback()), 203);
  EXPECT_EQ(rig.left->CallsOf("StopGrabbing").size(), 1u);
  EXPECT_EQ(rig.right->CallsOf("StopGrabbing").size(), 1u);
  rig.left->DeliverFrame(rig.left->FilledFrame(1));
  EXPECT_TRUE(rig.left->GetGrabbedIndices().empty());
}

}  // namespace
}  // namespace Zelk
