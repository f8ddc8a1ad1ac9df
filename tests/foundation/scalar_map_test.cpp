/*
 * Runs the same creation, sharing and reuse checks on DepthMap and ConfidenceMap through one typed
 * suite. The tests work through the type's static Create and Destroy and fetch type-specific log
 * texts from texts(). Slots and kept buffers outlive a single handle, so the reuse test compares
 * slot, id, pointer and allocation counts across successive maps of one type.
 */
#include <gtest/gtest.h>
#include <zelk/confidence_map.h>
#include <zelk/depth_map.h>

#include <cstring>
#include <vector>

#include "foundation/memory.h"
#include "support/log_capture.h"

namespace Zelk {
namespace {

// Depth and confidence maps follow one set of rules with their own messages.
struct Texts {
  const char* size_error;
  const char* invalid_destroy;
  const char* copy_debug;  // null: the copy is silent
};

// The primary template only declares texts(), so a type added to MapTypes without its own
// specialisation does not link.
template <typename Map>
struct ScalarMapTest : ::testing::Test {
  static Texts texts();
};
template <>
Texts ScalarMapTest<DepthMap>::texts() {
  return {"error|Create:Can not create image by invalid size of pixelsize!",
          "warning|Destroy:Destroying an invalid image!", "debug|Create:Copy data from external data."};
}
template <>
Texts ScalarMapTest<ConfidenceMap>::texts() {
  return {"error|Create:Wrong size: (0,5)", "warning|Destroy:Destroying an invalid pointmap!", nullptr};
}
using MapTypes = ::testing::Types<DepthMap, ConfidenceMap>;
TYPED_TEST_SUITE(ScalarMapTest, MapTypes);

TYPED_TEST(ScalarMapTest, RefusesSizesOutsideRange) {
  LogCapture log;
  TypeParam map = TypeParam::Create({0, 5});
  EXPECT_EQ(map.slot, 0u);
  EXPECT_EQ(map.id, 0);
  EXPECT_EQ(log.Records(), std::vector<std::string>{this->texts().size_error});
  EXPECT_FALSE(TypeParam::Create({100000, 1}).IsValid());
  // The longest accepted side is 99999; the refused size above has one side of 100000.
  TypeParam widest = TypeParam::Create({1, 99999});
  EXPECT_TRUE(widest.IsValid());
  TypeParam::Destroy(widest, true);
}

TYPED_TEST(ScalarMapTest, OutsideDataAndOwnership) {
  std::vector<double> values(6, 1.5);
  TypeParam shared = TypeParam::Create({3, 2}, values.data(), false);
  EXPECT_EQ(shared.GetDataPtr(), values.data());
  // Capture starts after the shared map exists, so the record count below covers the copying
  // Create alone.
  LogCapture log;
  TypeParam copy = TypeParam::Create({3, 2}, values.data(), true);
  ASSERT_NE(copy.GetDataPtr(), values.data());
  EXPECT_EQ(std::memcmp(copy.GetDataConstPtr(), values.data(), 6 * sizeof(double)), 0);
  const char* copy_debug = this->texts().copy_debug;
  EXPECT_EQ(log.Records().size(), copy_debug ? 1u : 0u);
  if (copy_debug) {
    EXPECT_TRUE(log.Contains(copy_debug));
  }
  TypeParam::Destroy(shared, false);
  EXPECT_TRUE(log.Contains("debug|Destroy:External shared data could not be reused."));
  TypeParam::Destroy(copy, true);
  // The repeated call must meet an already reset handle and log a warning.
  TypeParam::Destroy(copy, true);
  EXPECT_TRUE(log.Contains(this->texts().invalid_destroy));
  EXPECT_EQ(copy.GetDataPtr(), nullptr);
  EXPECT_EQ(copy.GetSize().width, 0);
}

TYPED_TEST(ScalarMapTest, KeptBufferReturnsWithTheSameSlotAndIsFreedOtherwise) {
  TypeParam first = TypeParam::Create({9, 4});
  double* buffer = first.GetDataPtr();
  // False keeps the buffer with its slot. The slot and id fields of the old handle are still read
  // below.
  TypeParam::Destroy(first, false);
  const auto before = MemoryGetStatistics();
  TypeParam again = TypeParam::Create({9, 4}, nullptr, true);
  EXPECT_EQ(again.slot, first.slot);
  EXPECT_EQ(again.id, first.id + 1);
  EXPECT_EQ(again.GetDataPtr(), buffer);
  EXPECT_EQ(MemoryGetStatistics().count_malloced, before.count_malloced);

  TypeParam::Destroy(again, false);
  // 4 x 9 also has 36 values, yet the kept 9 x 4 buffer is freed: reuse depends on the shape, not
  // on the element count.
  TypeParam other = TypeParam::Create({4, 9});
  EXPECT_EQ(other.slot, first.slot);
  EXPECT_EQ(MemoryGetStatistics().count_freed - before.count_freed, 1u);
  TypeParam::Destroy(other, true);
}

}  // namespace
}  // namespace Zelk
