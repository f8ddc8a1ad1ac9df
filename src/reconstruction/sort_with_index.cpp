#include "reconstruction/sort_with_index.h"

#include <utility>
#include <vector>

namespace Zelk {
namespace {

struct Range {
  int first;
  int last;
};

// Quicksort with the first key as pivot, partitioned by filling holes: from the right, the first
// key below the pivot fills the hole on the left; from the left, the first key not below the pivot
// fills the hole on the right; the pivot lands where the two meet.
//
// The two parts of a partition never interact, so they may be sorted in any order without changing
// the result: the larger part waits on an explicit stack and the loop goes on with the smaller one,
// which bounds the stack by log2 of the range whatever the keys.
//
// A partition that finds no key below its pivot moves nothing. Its right-to-left scan also shows
// which of the following keys are each no larger than everything after them; those partitions
// would move nothing either, so they are skipped in one step. Runs of equal keys (8-bit means
// repeat heavily) and already ascending stretches then cost one scan instead of one per key.
template <typename Key>
void SortRanges(Key* keys, std::int32_t* indices, int first, int last) {
  std::vector<Range> pending;
  pending.push_back({first, last});
  while (!pending.empty()) {
    Range range = pending.back();
    pending.pop_back();
    while (range.first < range.last) {
      const int lo = range.first;
      const Key pivot = keys[lo];
      const std::int32_t pivot_index = indices[lo];
      int i = lo;
      int j = range.last;

      Key suffix_min = keys[j];
      int lowest_unsorted = -1;  // lowest scanned position with a smaller key somewhere after it
      while (i < j && keys[j] >= pivot) {
        if (keys[j] > suffix_min) {
          lowest_unsorted = j;
        } else {
          suffix_min = keys[j];
        }
        --j;
      }
      if (i == j) {
        range.first = lowest_unsorted < 0 ? range.last : lowest_unsorted;
        continue;
      }

      keys[i] = keys[j];
      indices[i] = indices[j];
      while (i < j && keys[i] < pivot) ++i;
      keys[j] = keys[i];
      indices[j] = indices[i];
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

      Range left{lo, i - 1};
      Range right{i + 1, range.last};
      if (left.last - left.first > right.last - right.first) std::swap(left, right);
      if (right.first < right.last) pending.push_back(right);
      range = left;
    }
  }
}

}  // namespace

void SortWithIndex(std::int32_t* keys, std::int32_t* indices, int first, int last) {
  SortRanges(keys, indices, first, last);
}

void SortWithIndex(double* keys, std::int32_t* indices, int first, int last) { SortRanges(keys, indices, first, last); }

}  // namespace Zelk
