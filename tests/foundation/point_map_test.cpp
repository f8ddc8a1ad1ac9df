/*
 * Checks the life of PointMap handles and the layout of the memory behind them. One block of
 * doubles holds all points and, for PointsNormals, all normals after them, so the normal pointer
 * is the point pointer plus three times the number of points. Ownership and reuse of kept blocks
 * are observed through handle slots, data pointers and the allocation counters, where a test
 * compares against a snapshot. Clone and the separated coordinates then build on that same layout.
 */
#include <gtest/gtest.h>
#include <zelk/point_map.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/memory.h"
#include "support/log_capture.h"

namespace Zelk {
namespace {

std::uint64_t Freed() { return MemoryGetStatistics().count_freed; }

TEST(PointMapEnums, Names) {
  EXPECT_STREQ(PointMapType::ToString(PointMapType::None), "PointMapType::None");
  EXPECT_STREQ(PointMapType::ToString(PointMapType::PointsOnly), "PointMapType::PointsOnly");
  EXPECT_STREQ(PointMapType::ToString(PointMapType::PointsNormals), "PointMapType::PointsNormals");
  EXPECT_STREQ(PointMapUnit::ToString(PointMapUnit::Meter), "PointMapUnit::Meter");
  EXPECT_STREQ(PointMapUnit::ToString(PointMapUnit::Millimeter), "PointMapUnit::Millimeter");
  // Capturing starts after the valid names, and the comparison allows one error for each of the
  // two invalid values and nothing more.
  LogCapture log;
  EXPECT_STREQ(PointMapType::ToString(static_cast<PointMapType::Enum>(3)), "Invalid!");
  EXPECT_STREQ(PointMapUnit::ToString(static_cast<PointMapUnit::Enum>(2)), "Invalid!");
  EXPECT_EQ(log.Records(), std::vector<std::string>(2, "error|ToString:Unsuppoted pointmap enum!"));
}

// The message spells out type and size, so a type outside the enum shows up as "Invalid!". The
// sizes 0 and 100000 are both out of range.
TEST(PointMap, RefusesWrongTypeOrSize) {
  const struct {
    int type;
    Size size;
    const char* record;
  } cases[] = {
      {PointMapType::None, {4, 2}, "error|Create:Wrong type or size: PointMapType::None, (4,2)"},
      {3, {4, 2}, "error|Create:Wrong type or size: Invalid!, (4,2)"},
      {PointMapType::PointsOnly, {0, 5}, "error|Create:Wrong type or size: PointMapType::PointsOnly, (0,5)"},
      {PointMapType::PointsNormals,
       {5, 100000},
       "error|Create:Wrong type or size: PointMapType::PointsNormals, (5,100000)"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    const PointMap map = PointMap::Create(static_cast<PointMapType::Enum>(c.type), c.size);
    EXPECT_EQ(map.slot, 0u);
    EXPECT_EQ(map.id, 0);
    // Looks for the record instead of comparing the whole list, as ToString logs an error of its
    // own for an unknown type.
    EXPECT_TRUE(log.Contains(c.record)) << c.record;
  }
}

TEST(PointMap, NormalsFollowThePointsInOneBlock) {
  const auto before = MemoryGetStatistics();
  PointMap with_normals = PointMap::Create(PointMapType::PointsNormals, {4, 2});
  ASSERT_TRUE(with_normals.IsValid());
  // 4 * 2 = 8 points take 24 doubles, their normals another 24, together 48.
  EXPECT_EQ(MemoryGetStatistics().bytes_malloced - before.bytes_malloced, 48 * sizeof(double));
  EXPECT_EQ(with_normals.GetNormalDataPtr(), with_normals.GetPointDataPtr() + 24);
  EXPECT_EQ(with_normals.GetNormalDataConstPtr(), with_normals.GetPointDataConstPtr() + 24);
  PointMap points_only = PointMap::Create(PointMapType::PointsOnly, {4, 2});
  EXPECT_NE(points_only.GetPointDataPtr(), nullptr);
  EXPECT_EQ(points_only.GetNormalDataPtr(), nullptr);
  PointMap::Destroy(with_normals, true);
  PointMap::Destroy(points_only, true);
}

// Null data with own false still gives an allocated block, and Destroy must free it; otherwise
// nobody would.
TEST(PointMap, OwnsWhatItAllocatesEvenWhenToldNotTo) {
  PointMap map = PointMap::Create(PointMapType::PointsOnly, {3, 3}, nullptr, false);
  ASSERT_TRUE(map.IsValid());
  const auto before = MemoryGetStatistics();
  PointMap::Destroy(map, true);
  EXPECT_EQ(Freed() - before.count_freed, 1u);
  EXPECT_FALSE(map.IsValid());
  EXPECT_EQ(map.GetPointDataPtr(), nullptr);
  EXPECT_EQ(map.GetSize().width, 0);
}

TEST(PointMap, OutsideDataReferencedOrCopiedSilently) {
  std::vector<double> block(6 * 2 * 2, 0.25);
  PointMap shared = PointMap::Create(PointMapType::PointsNormals, {2, 2}, block.data(), false);
  EXPECT_EQ(shared.GetPointDataPtr(), block.data());
  // Outside data must follow the same layout: four points fill 12 doubles and the normals start
  // right behind, 24 doubles in all.
  EXPECT_EQ(shared.GetNormalDataPtr(), block.data() + 12);
  LogCapture log;
  PointMap copy = PointMap::Create(PointMapType::PointsNormals, {2, 2}, block.data(), true);
  // Unlike Image, a PointMap copies outside data without a log record.
  EXPECT_TRUE(log.Records().empty());
  ASSERT_NE(copy.GetPointDataPtr(), block.data());
  EXPECT_EQ(std::memcmp(copy.GetPointDataPtr(), block.data(), block.size() * sizeof(double)), 0);
  // The request to keep the block can't be met for the caller's memory, so it is only logged.
  PointMap::Destroy(shared, false);
  EXPECT_TRUE(log.Contains("debug|Destroy:External shared data could not be reused."));
  PointMap::Destroy(copy, true);
  PointMap::Destroy(copy, true);
  EXPECT_TRUE(log.Contains("warning|Destroy:Destroying an invalid pointmap!"));
}

TEST(PointMap, KeptBlockTakenAgainOrFreedWhenTheSlotGoesElsewhere) {
  PointMap first = PointMap::Create(PointMapType::PointsNormals, {7, 3});
  double* block = first.GetPointDataPtr();
  PointMap::Destroy(first, false);
  PointMap again = PointMap::Create(PointMapType::PointsNormals, {7, 3});
  EXPECT_EQ(again.slot, first.slot);
  // The id moves on by one when the slot is handed out again, so first doesn't equal again.
  EXPECT_EQ(again.id, first.id + 1);
  EXPECT_EQ(again.GetPointDataPtr(), block);
  // 7 * 3 = 21 points, so the normals start 63 doubles in.
  EXPECT_EQ(again.GetNormalDataPtr(), block + 63);

  PointMap::Destroy(again, false);
  const auto before = MemoryGetStatistics();
  // The size is the same but the type differs, so the kept block doesn't fit and must be freed by
  // this Create.
  PointMap other = PointMap::Create(PointMapType::PointsOnly, {7, 3});
  EXPECT_EQ(other.slot, first.slot);
  EXPECT_EQ(Freed() - before.count_freed, 1u);
  PointMap::Destroy(other, true);
}

TEST(PointMap, CloneCopiesTheWholeBlock) {
  PointMap source = PointMap::Create(PointMapType::PointsNormals, {3, 2});
  for (int i = 0; i < 36; ++i) source.GetPointDataPtr()[i] = i * 0.5;
  // A NaN shows that the block is copied bit for bit. It never equals itself, which is why the
  // check below uses memcmp and not a comparison of doubles.
  source.GetPointDataPtr()[4] = std::nan("");
  PointMap clone = source.Clone();
  ASSERT_TRUE(clone.IsValid());
  EXPECT_NE(clone.slot, source.slot);
  EXPECT_EQ(clone.GetSize().width, 3);
  EXPECT_EQ(clone.GetSize().height, 2);
  EXPECT_EQ(std::memcmp(clone.GetPointDataPtr(), source.GetPointDataPtr(), 36 * sizeof(double)), 0);
  EXPECT_EQ(clone.GetNormalDataPtr(), clone.GetPointDataPtr() + 18);
  PointMap::Destroy(source, true);
  // Cloning a destroyed or a default map gives the empty handle.
  EXPECT_EQ(source.Clone().slot, 0u);
  EXPECT_EQ(PointMap().Clone().slot, 0u);
  // The clone owns its block.
  const auto before = MemoryGetStatistics();
  PointMap::Destroy(clone, true);
  EXPECT_EQ(Freed() - before.count_freed, 1u);
}

// Each output array needs one element per point. The factor applies to each coordinate, 0.1 * 1000
// = 100 and -2 * 1000 = -2000, and NaN stays NaN.
TEST(PointMap, SeparatedCoordinatesAreScaled) {
  std::vector<double> points = {0.1, 0.2, 0.3, std::nan(""), 1.0, -2.0};
  PointMap map = PointMap::Create(PointMapType::PointsOnly, {2, 1}, points.data(), false);
  double x[2], y[2], z[2];
  ASSERT_TRUE(map.GetPointMapSeperated(x, y, z, 1000.0));
  EXPECT_DOUBLE_EQ(x[0], 100.0);
  EXPECT_DOUBLE_EQ(y[0], 200.0);
  EXPECT_DOUBLE_EQ(z[0], 300.0);
  EXPECT_TRUE(std::isnan(x[1]));
  EXPECT_DOUBLE_EQ(z[1], -2000.0);
  LogCapture log;
  // A null output array is refused while the map itself is still valid.
  EXPECT_FALSE(map.GetPointMapSeperated(nullptr, y, z, 1.0));
  PointMap::Destroy(map, true);
  EXPECT_FALSE(map.GetPointMapSeperated(x, y, z, 1.0));
  EXPECT_TRUE(log.Contains("error|GetPointMapSeperated:PointMap not valid"));
}

}  // namespace
}  // namespace Zelk
