#pragma once

#include <cstddef>
#include <cstdint>

namespace Zelk {

// AVX2 forms of the box smoothing's column passes, bit for bit equal to the SSE2 ones; run them
// only when UseWideLanes() is true. Both read their rows' columns start - 1 ... end and write
// outputs start ... end - 1, kWideSmoothMinimum ... kWideSmoothMaximum of them. Both also fetch
// into the cache the rows at `ahead` (null: none) that the next call will read first; row by row
// over an image, from memory, the smoothing waits on its loads otherwise.

constexpr std::size_t kWideSmoothMinimum = 32;
constexpr std::size_t kWideSmoothMaximum = 4096;

// One output row from the rows above, at and below it; `ahead` is one row of the same width.
void WideSmoothColumns(const std::uint8_t* up, const std::uint8_t* row, const std::uint8_t* down, std::size_t start,
                       std::size_t end, std::uint8_t* out, const std::uint8_t* ahead);

// The output rows of `row` and `down` at once, the lower one from `row`, `down` and `below`;
// `ahead` is two rows of the same width, one after the other.
void WideSmoothColumnsPair(const std::uint8_t* up, const std::uint8_t* row, const std::uint8_t* down,
                           const std::uint8_t* below, std::size_t start, std::size_t end, std::uint8_t* out,
                           std::uint8_t* lower_out, const std::uint8_t* ahead);

}  // namespace Zelk
