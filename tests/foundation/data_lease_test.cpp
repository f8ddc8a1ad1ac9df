/*
 * Checks that a DataLease keeps the memory of an image or map alive after its handle is destroyed,
 * and that the block is freed once the last holder is gone. The tests read the count of freed
 * blocks just before the step they examine and compare it with a later reading. Sources that have
 * no memory of their own to share give empty leases with a null pointer and a zero size.
 */
#include <gtest/gtest.h>
#include <zelk/data_lease.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "foundation/memory.h"

namespace Zelk {
namespace {

// Only differences between two readings are compared, so blocks freed by earlier tests don't
// matter.
std::uint64_t Freed() { return MemoryGetStatistics().count_freed; }

TEST(DataLease, ImageMemoryOutlivesDestroyUntilTheLastLeaseEnds) {
  Image image = Image::Create(ImageType::RGB8, {4, 2});
  ASSERT_TRUE(image.IsValid());
  // 4 x 2 pixels of 3 bytes are 24 bytes, so bytes[23] below is the last one.
  std::memset(image.GetDataPtr(), 7, 24);
  DataLease lease = DataLease::Of(image);
  ASSERT_NE(lease.Data(), nullptr);
  EXPECT_EQ(lease.GetSize().width, 4);
  EXPECT_EQ(lease.GetSize().height, 2);
  EXPECT_EQ(lease.GetImageType(), ImageType::RGB8);
  DataLease copy = lease;

  const std::uint64_t freed = Freed();
  Image::Destroy(image);
  EXPECT_FALSE(image.IsValid());
  EXPECT_EQ(Freed(), freed);
  // Still the same memory, readable and writable (AddressSanitizer would stop a freed one).
  auto* bytes = static_cast<std::uint8_t*>(copy.Data());
  EXPECT_EQ(bytes[23], 7);
  bytes[0] = 9;

  // Two leases share the block, so ending this one frees nothing; the count rises when the copy is
  // emptied too.
  lease = DataLease();
  EXPECT_EQ(Freed(), freed);
  copy = DataLease();
  EXPECT_EQ(Freed(), freed + 1);
}

TEST(DataLease, LeaseEndingBeforeDestroyLeavesTheImageItsMemory) {
  Image image = Image::Create(ImageType::Mono8, {3, 3});
  { const DataLease lease = DataLease::Of(image); }
  // The lease has already ended at this reading, so the block counted next is freed by Destroy
  // itself.
  const std::uint64_t freed = Freed();
  Image::Destroy(image);
  EXPECT_EQ(Freed(), freed + 1);
}

TEST(DataLease, MapsPointsAndNormals) {
  DepthMap depth = DepthMap::Create({5, 4});
  ConfidenceMap confidence = ConfidenceMap::Create({5, 4});
  PointMap points = PointMap::Create(PointMapType::PointsNormals, {5, 4});
  PointMap bare = PointMap::Create(PointMapType::PointsOnly, {5, 4});

  const DataLease d = DataLease::Of(depth);
  const DataLease c = DataLease::Of(confidence);
  const DataLease p = DataLease::OfPoints(points);
  const DataLease n = DataLease::OfNormals(points);
  EXPECT_EQ(d.Data(), depth.GetDataPtr());
  EXPECT_EQ(c.Data(), confidence.GetDataPtr());
  EXPECT_EQ(p.Data(), points.GetPointDataPtr());
  EXPECT_EQ(n.Data(), points.GetNormalDataPtr());
  EXPECT_EQ(n.GetSize().width, 5);
  EXPECT_EQ(d.GetImageType(), ImageType::None);
  EXPECT_EQ(DataLease::OfNormals(bare).Data(), nullptr);

  // Four values are destroyed but the count rises by one: depth, confidence and points are leased,
  // and only bare is not.
  const std::uint64_t freed = Freed();
  DepthMap::Destroy(depth);
  ConfidenceMap::Destroy(confidence);
  PointMap::Destroy(points);
  PointMap::Destroy(bare);
  // The point map's points and normals are one block, leased twice.
  EXPECT_EQ(Freed(), freed + 1);
  // 5 x 4 normals of 3 doubles make 60 values and the depth map has 20, so both writes touch the
  // last element.
  static_cast<double*>(n.Data())[59] = 1.5;
  static_cast<double*>(d.Data())[19] = 2.5;
}

TEST(DataLease, InvalidHandlesAndBorrowedMemoryGiveEmptyLeases) {
  std::vector<std::uint8_t> pixels(16);
  // The image uses the vector's memory, which a lease could not keep alive, so it must get an
  // empty lease although the image is valid.
  Image borrowed = Image::Create(ImageType::Mono8, {4, 4}, pixels.data(), false);
  ASSERT_TRUE(borrowed.IsValid());
  const DataLease none[] = {DataLease::Of(Image()), DataLease::Of(DepthMap()), DataLease::Of(ConfidenceMap()),
                            DataLease::OfPoints(PointMap()), DataLease::Of(borrowed)};
  for (const DataLease& lease : none) {
    EXPECT_EQ(lease.Data(), nullptr);
    EXPECT_EQ(lease.GetSize().width, 0);
    EXPECT_EQ(lease.GetSize().height, 0);
  }
  Image::Destroy(borrowed);
}

TEST(DataLease, LeasedBufferIsNotKeptForAnotherImage) {
  Image first = Image::Create(ImageType::Mono8, {8, 8});
  DataLease lease = DataLease::Of(first);
  Image::Destroy(first, false);
  Image second = Image::Create(ImageType::Mono8, {8, 8});
  ASSERT_TRUE(second.IsValid());
  // Comparing addresses works because the lease still holds the first buffer; a freed block could
  // be handed out again at the same address.
  EXPECT_NE(second.GetDataPtr(), lease.Data());
  Image::Destroy(second);
}

TEST(DataLease, MovedFromLeaseIsEmpty) {
  Image image = Image::Create(ImageType::Mono8, {2, 2});
  DataLease lease = DataLease::Of(image);
  // Moving hands the hold over instead of sharing it, unlike the copy in the first test.
  DataLease moved = std::move(lease);
  EXPECT_NE(moved.Data(), nullptr);
  EXPECT_EQ(lease.Data(), nullptr);  // NOLINT(bugprone-use-after-move): the moved-from state is defined
  Image::Destroy(image);
}

}  // namespace
}  // namespace Zelk
