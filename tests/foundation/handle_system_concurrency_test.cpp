/*
 * Creates, fills, checks and destroys values on several threads at once to show that no two live
 * values share memory. Each thread writes numbers that no other thread uses and reads them back,
 * so a foreign number means a buffer was handed out twice. The threads only count problems in an
 * atomic, and the test checks it after joining them all.
 */
#include <gtest/gtest.h>
#include <zelk/confidence_map.h>
#include <zelk/depth_map.h>
#include <zelk/image.h>
#include <zelk/point_map.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace Zelk {
namespace {

// The value types' handle systems are process-wide; applications create and destroy values on
// several threads at once.

TEST(Image, ConcurrentCreateAndDestroyNeverShareASlot) {
  std::atomic<int> clashes{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t, &clashes] {
      for (int i = 0; i < 300; ++i) {
        const bool keep = (i % 3) == 0;
        // Widths alternate between 16 and 17, so successive images differ in size; the 16 * 8
        // bytes written below fit in both.
        const Image image = Image::Create(ImageType::Mono8, {16 + (i % 2), 8});
        if (!image.IsValid()) {
          ++clashes;
          continue;
        }
        // Each thread has its own range of 40 marks: thread 2 uses 80 to 119, and thread 5 ends at
        // 239, which still fits in a byte.
        const std::uint8_t mark = static_cast<std::uint8_t>(t * 40 + i % 40);
        std::memset(image.GetDataPtr(), mark, 16 * 8);
        // Yielding between the write and the check gives other threads a chance to disturb the
        // buffer.
        std::this_thread::yield();
        const std::uint8_t* data = image.GetDataConstPtr();
        for (int k = 0; k < 16 * 8; ++k) {
          if (data[k] != mark) {
            ++clashes;
            break;
          }
        }
        Image::Destroy(image, !keep);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(clashes.load(), 0);
}

TEST(PointMap, ConcurrentCreateCloneDestroy) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 200; ++i) {
        PointMap map = PointMap::Create(PointMapType::PointsOnly, {5, 4});
        if (!map.IsValid()) {
          ++failures;
          continue;
        }
        // 5 x 4 points have 60 coordinates. As i stays below 200, values such as 2007 for thread 2
        // belong to one thread only.
        for (int k = 0; k < 60; ++k) map.GetPointDataPtr()[k] = t * 1000 + i;
        PointMap clone = map.Clone();
        if (!clone.IsValid() || clone.GetPointDataPtr()[59] != t * 1000 + i) ++failures;
        // The second argument alternates for the map but stays true for the clone, so both ways of
        // destroying overlap with creation elsewhere.
        PointMap::Destroy(map, i % 2 == 0);
        PointMap::Destroy(clone, true);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

template <typename Map>
struct ScalarMapConcurrency : ::testing::Test {};
using ScalarMaps = ::testing::Types<DepthMap, ConfidenceMap>;
// Runs the one test body below for both map types.
TYPED_TEST_SUITE(ScalarMapConcurrency, ScalarMaps);

TYPED_TEST(ScalarMapConcurrency, CreateAndDestroy) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 300; ++i) {
        TypeParam map = TypeParam::Create({8, 8});
        double* data = map.GetDataPtr();
        if (data == nullptr) {
          ++failures;
          continue;
        }
        // Small whole numbers are exact in a double, so the comparison below needs no tolerance.
        for (int k = 0; k < 64; ++k) data[k] = t;
        std::this_thread::yield();
        for (int k = 0; k < 64; ++k) {
          if (data[k] != t) {
            ++failures;
            break;
          }
        }
        TypeParam::Destroy(map, i % 2 == 0);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace Zelk
