/*
 * Pins the image indices projected for each pattern mode and the default collection parameters, by
 * comparing them with rows built from inclusive index runs.
 */
#include "acquisition/pattern_mode_table.h"

#include <gtest/gtest.h>

#include <map>

#include "acquisition/collection_param.h"

namespace Zelk {
namespace {

// Both ends are included: 0 to 19 gives 20 entries.
std::vector<std::int32_t> Indices(std::int32_t first, std::int32_t last) {
  std::vector<std::int32_t> run;
  for (std::int32_t i = first; i <= last; ++i) run.push_back(i);
  return run;
}

// Takes head by value so that it can be extended and returned. Order matters: 46 to 58 followed by
// 41 to 44 gives 17 images, not sorted.
std::vector<std::int32_t> Then(std::vector<std::int32_t> head, const std::vector<std::int32_t>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

TEST(PatternModeImageTable, HoldsTheTwelveRows) {
  const std::map<int, std::vector<std::int32_t>> rows = {
      {1, Indices(0, 19)},
      {2, Indices(21, 44)},
      {3, Indices(46, 58)},
      {4, Then(Indices(46, 58), Indices(41, 44))},
      {5, Indices(0, 15)},
      {6, {}},
      {7, Indices(62, 77)},
      {8, Indices(17, 32)},
      {9, {}},
      {10, {}},
      {11, {67}},
      {12, Then(Indices(62, 77), Indices(41, 44))},
  };
  const auto& table = PatternModeImageTable();
  // Equal sizes plus a successful lookup of each row rule out extra modes. Modes 6, 9 and 10 are
  // present with no images, whereas the custom mode has no row at all.
  EXPECT_EQ(table.size(), rows.size());
  for (const auto& [mode, indices] : rows) {
    const auto row = table.find(PatternMode{mode});
    ASSERT_NE(row, table.end()) << mode;
    EXPECT_EQ(row->second, indices) << mode;
  }
  EXPECT_EQ(table.count(PatternMode_Custom), 0u);
}

TEST(CollectionParam3D, DefaultsSelectTheLeftCameraAndElevenMilliseconds) {
  const CollectionParam3D param;
  EXPECT_EQ(param.camera_index, 4);
  EXPECT_EQ(param.fusion_set.repetitions, 2);
  // The casts give both pointers one type, which the braced list needs.
  for (const PatternCollectSet* set : {static_cast<const PatternCollectSet*>(&param.pattern_set),
                                       static_cast<const PatternCollectSet*>(&param.fusion_set)}) {
    EXPECT_EQ(set->exposure_ms, 11);
    EXPECT_EQ(set->brightness, 240);
    EXPECT_EQ(set->gamma, 1.0f);
    EXPECT_FALSE(set->keep_roi);
  }
  EXPECT_EQ(param.line_scan_set.camera_exposure_us, 0);
  EXPECT_EQ(param.line_scan_set.projector_exposure_ms, 0);
  EXPECT_TRUE(param.custom_patterns.empty());
}

}  // namespace
}  // namespace Zelk
