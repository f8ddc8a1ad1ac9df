/*
 * Checks a bounded frame queue from a single thread: which frames stay when more are pushed than
 * fit, the order they leave in, and what Pop answers for an empty queue or a null target.
 */
#include "sim/camera_sdk/common/frame_queue.h"

#include <gtest/gtest.h>

namespace Zelk::Sim {
namespace {

SimFrame Numbered(uint32_t number) {
  SimFrame frame;
  frame.frame_number = number;
  return frame;
}

TEST(FrameQueue, KeepsItsCapacityInOrderAndCountsWhatItDrops) {
  FrameQueue queue(2);
  // With room for two, the third push loses the newest frame: 1 and 2 stay queued.
  for (uint32_t n = 1; n <= 3; ++n) queue.Push(Numbered(n));
  EXPECT_EQ(queue.Size(), 2u);
  EXPECT_EQ(queue.Dropped(), 1u);
  SimFrame frame;
  ASSERT_EQ(queue.Pop(&frame, 0), SimStatus::Ok);
  EXPECT_EQ(frame.frame_number, 1u);
  ASSERT_EQ(queue.Pop(&frame, 0), SimStatus::Ok);
  EXPECT_EQ(frame.frame_number, 2u);
  EXPECT_EQ(queue.Pop(&frame, 20), SimStatus::Timeout);
  EXPECT_EQ(queue.Pop(nullptr, 0), SimStatus::InvalidArgument);
  queue.Push(Numbered(4));
  queue.Clear();
  EXPECT_EQ(queue.Pop(&frame, 0), SimStatus::Timeout);
}

}  // namespace
}  // namespace Zelk::Sim
