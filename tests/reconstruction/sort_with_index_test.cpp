/*
 * Checks SortWithIndex, which sorts a key array in place and moves an index array along with it,
 * down to the place each equal key ends up in. Small hand-written cases fix exact results, and
 * thousands of random ones are compared with a plain recursive quicksort, ReferenceSort, for
 * integer and double keys. Inputs too large for that quicksort are checked by properties instead:
 * order, and indices that form a permutation leading back to the input keys.
 */
#include "reconstruction/sort_with_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace Zelk {
namespace {

std::vector<std::int32_t> Identity(std::size_t n) {
  std::vector<std::int32_t> v(n);
  std::iota(v.begin(), v.end(), 0);
  return v;
}

// The indices are expected exactly, since the order among equal keys is part of the result and is
// not stable: in {2, 2, 1, 2, 1} the 1 from position 4 comes before the 1 from position 2.
struct PermutationCase {
  std::vector<std::int32_t> keys;
  std::vector<std::int32_t> sorted;
  std::vector<std::int32_t> indices;
};

TEST(SortWithIndex, EqualKeysTakeTheirFixedPlaces) {
  const std::vector<PermutationCase> cases = {
      {{3, 1, 3, 2}, {1, 2, 3, 3}, {1, 3, 0, 2}},
      {{2, 2, 1, 2, 1}, {1, 1, 2, 2, 2}, {4, 2, 0, 3, 1}},
      {{5, 5, 5, 5}, {5, 5, 5, 5}, {0, 1, 2, 3}},
      {{4, 3, 2, 1}, {1, 2, 3, 4}, {3, 2, 1, 0}},
      {{7, 3, 7, 3, 7, 3}, {3, 3, 3, 7, 7, 7}, {5, 1, 3, 0, 4, 2}},
      {{2, 0, 2, 1, 0, 1, 2}, {0, 0, 1, 1, 2, 2, 2}, {4, 1, 5, 3, 0, 2, 6}},
  };
  for (const PermutationCase& c : cases) {
    std::vector<std::int32_t> keys = c.keys;
    std::vector<std::int32_t> indices = Identity(keys.size());
    SortWithIndex(keys.data(), indices.data(), 0, static_cast<int>(keys.size()) - 1);
    EXPECT_EQ(keys, c.sorted);
    EXPECT_EQ(indices, c.indices);
  }
}

TEST(SortWithIndex, DoubleKeysFollowTheSameScheme) {
  std::vector<double> keys = {0.5, 0.25, 0.5, 0.5, 0.125};
  std::vector<std::int32_t> indices = Identity(keys.size());
  SortWithIndex(keys.data(), indices.data(), 0, 4);
  EXPECT_EQ(keys, (std::vector<double>{0.125, 0.25, 0.5, 0.5, 0.5}));
  EXPECT_EQ(indices, (std::vector<std::int32_t>{4, 1, 0, 3, 2}));
}

TEST(SortWithIndex, SortsOnlyTheInclusiveRange) {
  std::vector<std::int32_t> keys = {9, 3, 1, 3, 2, 0};
  std::vector<std::int32_t> indices = Identity(keys.size());
  // Both bounds belong to the range, so the 9 and the 0 outside it must stay put. Positions 1 to 4
  // hold the keys of the first fixed case, whose indices {1, 3, 0, 2} reappear shifted by one as
  // {2, 4, 1, 3}.
  SortWithIndex(keys.data(), indices.data(), 1, 4);
  EXPECT_EQ(keys, (std::vector<std::int32_t>{9, 1, 2, 3, 3, 0}));
  EXPECT_EQ(indices, (std::vector<std::int32_t>{0, 2, 4, 1, 3, 5}));
}

// The scheme as first written: recursion into the left part, the loop continues with the right part.
template <typename Key>
void ReferenceSort(Key* keys, std::int32_t* indices, int lo, int hi) {
  while (lo < hi) {
    int i = lo, j = hi;
    const Key pivot = keys[lo];
    const std::int32_t pivot_index = indices[lo];
    // Saving the pivot leaves a hole at lo that the two scans fill in turn. Keys equal to the
    // pivot stop the left scan but not the right one, so the left part ends strictly below the
    // pivot and the right part at or above it. Changing either comparison moves equal keys and so
    // changes the expected indices.
    while (i < j) {
      while (i < j && keys[j] >= pivot) --j;
      keys[i] = keys[j];
      indices[i] = indices[j];
      while (i < j && keys[i] < pivot) ++i;
      keys[j] = keys[i];
      indices[j] = indices[i];
    }
    keys[i] = pivot;
    indices[i] = pivot_index;
    ReferenceSort(keys, indices, lo, i - 1);
    lo = i + 1;
  }
}

TEST(SortWithIndex, MatchesTheRecursiveSchemeOnSmallInputs) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 3000; ++trial) {
    const int n = 1 + trial % 48;
    // Few distinct values force many ties, many values leave few: trial 100 draws from 3 values,
    // trial 99 from 1 + 2 * 50 = 101.
    const int distinct = 1 + (trial / 48) % 6 * (trial % 3 == 0 ? 50 : 1);
    std::uniform_int_distribution<int> value(0, distinct - 1);
    std::vector<std::int32_t> keys(static_cast<std::size_t>(n));
    for (auto& k : keys) k = value(rng);
    if (trial % 7 == 1) std::sort(keys.begin(), keys.end());
    if (trial % 7 == 2) std::sort(keys.rbegin(), keys.rend());
    // Every fifth trial sorts an inner range that is never empty; with n = 12 it runs from 4 to 8.
    const int first = trial % 5 == 0 ? n / 3 : 0;
    const int last = trial % 5 == 0 ? n - 1 - n / 4 : n - 1;

    std::vector<std::int32_t> expected_keys = keys;
    std::vector<std::int32_t> expected_indices = Identity(keys.size());
    ReferenceSort(expected_keys.data(), expected_indices.data(), first, last);
    std::vector<std::int32_t> indices = Identity(keys.size());
    SortWithIndex(keys.data(), indices.data(), first, last);
    ASSERT_EQ(keys, expected_keys) << "trial " << trial;
    ASSERT_EQ(indices, expected_indices) << "trial " << trial;

    std::vector<double> double_keys(keys.size());
    // Halves are exact in binary, so ties among the double keys are true ties.
    for (std::size_t i = 0; i < keys.size(); ++i) double_keys[i] = value(rng) * 0.5;
    std::vector<double> expected_double = double_keys;
    expected_indices = Identity(keys.size());
    ReferenceSort(expected_double.data(), expected_indices.data(), first, last);
    indices = Identity(keys.size());
    SortWithIndex(double_keys.data(), indices.data(), first, last);
    ASSERT_EQ(double_keys, expected_double) << "trial " << trial;
    ASSERT_EQ(indices, expected_indices) << "trial " << trial;
  }
}

// Sample means of a dark scene repeat a handful of 8-bit values tens of thousands of times, and
// descending runs recurse once per value in the plain scheme; both must sort quickly and shallowly.
TEST(SortWithIndex, LargeRunsOfEqualEightBitKeys) {
  constexpr int kCount = 200000;
  std::mt19937 rng(11);
  std::vector<std::vector<std::int32_t>> inputs(3, std::vector<std::int32_t>(kCount));
  // ReferenceSort would strip equal keys one per pass, about 1.6e10 comparisons for the roughly
  // 180000 threes of the first input. The second falls from 255 to 0 in runs of about 781, the
  // third rises from 0 to 199 in runs of 1000.
  for (int i = 0; i < kCount; ++i) {
    inputs[0][static_cast<std::size_t>(i)] = rng() % 10 == 0 ? static_cast<std::int32_t>(rng() % 256) : 3;
    inputs[1][static_cast<std::size_t>(i)] = 255 - i * 256 / kCount;
    inputs[2][static_cast<std::size_t>(i)] = i / 1000;
  }
  for (const std::vector<std::int32_t>& input : inputs) {
    std::vector<std::int32_t> keys = input;
    std::vector<std::int32_t> indices = Identity(keys.size());
    SortWithIndex(keys.data(), indices.data(), 0, kCount - 1);
    ASSERT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    std::vector<bool> seen(kCount, false);
    for (int k = 0; k < kCount; ++k) {
      const auto from = static_cast<std::size_t>(indices[static_cast<std::size_t>(k)]);
      // A repeated index would mean that one entry was lost and another copied.
      ASSERT_FALSE(seen[from]);
      seen[from] = true;
      ASSERT_EQ(keys[static_cast<std::size_t>(k)], input[from]);
    }
  }
}

}  // namespace
}  // namespace Zelk
