/*
 * Tests how the two buffers follow the sizes given to Create: they grow to the largest request,
 * keep that size for smaller ones, and refuse counts that do not fit. The images per capture are
 * registered under the camera name first, because Create multiplies them into both capacities.
 */
#include "reconstruction/fpp_image_stack.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/memory.h"
#include "support/log_capture.h"
#include "reconstruction/camera_image_info.h"

namespace Zelk {
namespace {

constexpr const char* kCamera = "image-stack-camera";

TEST(FppImageStack, BuffersGrowToTheCapturesAndNeverShrink) {
  SetCaptureImageCount(kCamera, 20);
  FppImageStack stack;
  EXPECT_EQ(stack.num_frequencies, 4);
  EXPECT_EQ(stack.fringes[3], 80);
  EXPECT_EQ(stack.spare[1], 7);
  ASSERT_EQ(stack.Create(kCamera, 3, 100, 2), 0);
  EXPECT_EQ(stack.images_per_capture, 20);
  EXPECT_EQ(stack.capture_capacity, 100 * 20 * 2);
  EXPECT_EQ(stack.stack_capacity, 3 * 100 * 20 * 2);
  EXPECT_NE(stack.capture_buffer(), nullptr);
  const std::uint64_t allocations = MemoryGetStatistics().count_malloced;
  // This needs 1 * 50 * 20 * 1 = 1000 bytes, which fits in the 4000 and 12000 already held, so the
  // malloc count must not move.
  ASSERT_EQ(stack.Create(kCamera, 1, 50, 1), 0);
  EXPECT_EQ(MemoryGetStatistics().count_malloced, allocations);
  EXPECT_EQ(stack.stack_capacity, 3 * 100 * 20 * 2);
  EXPECT_EQ(stack.pixels, 50);
  ASSERT_EQ(stack.Create(kCamera, 4, 100, 2), 0);
  EXPECT_EQ(stack.stack_capacity, 4 * 100 * 20 * 2);
  EXPECT_EQ(stack.capture_capacity, 100 * 20 * 2);
}

TEST(FppImageStack, RefusesSizesItCannotCountAndReportsMissingMemory) {
  SetCaptureImageCount(kCamera, 20);
  FppImageStack stack;
  EXPECT_EQ(stack.Create(kCamera, -1, 100, 1), -2);
  EXPECT_EQ(stack.Create(kCamera, 1000, 1 << 20, 1), -2);  // 2e10 bytes overflow the capacities
  LogCapture log;
  MemorySetAllocator([](std::size_t) -> void* { return nullptr; }, nullptr, nullptr);
  const std::int32_t rc = stack.Create(kCamera, 2, 10, 1);
  // The real allocator has to be back before the last Create, which shows that the same object
  // works again after a failed allocation.
  MemorySetAllocator(&std::malloc, &std::free, &std::realloc);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(log.Count(spdlog::level::err, "Create:Can not allocate memory!"), 1);
  EXPECT_EQ(stack.Create(kCamera, 2, 10, 1), 0);
}

}  // namespace
}  // namespace Zelk
