#pragma once

#include <cstdint>

namespace Zelk {

// Sorts keys[first..last] (both inclusive) ascending and moves indices[k] wherever keys[k] moves.
// The order of equal keys is that of a first-key-pivot quicksort that fills holes from both ends;
// the percentile statistics of the automatic settings depend on it, so it is fixed.
void SortWithIndex(std::int32_t* keys, std::int32_t* indices, int first, int last);
void SortWithIndex(double* keys, std::int32_t* indices, int first, int last);

}  // namespace Zelk
