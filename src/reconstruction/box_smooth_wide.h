#pragma once

#include <cstddef>
#include <cstdint>

namespace Zelk {

// The box smoothing's column passes (box_smooth_lanes.inc) compiled for AVX2, the same body as the
// SSE2 ones on twice the columns a step; run them only when UseWideLanes() is true. Both read
// their rows' columns start - 1 ... end and write outputs start ... end - 1, kWideSmoothMinimum
// ... kWideSmoothMaximum of them. Both also fetch into the cache the rows at `ahead` (null: none)
// that the next call will read first; row by row over an image, from memory, the smoothing waits
// on its loads otherwise.

// The mean of nine bytes rounded half up, from their sum (0 ... 2295): (2 * sum + 9) / 18 equals the
// single-precision sum / 9.0f + 0.5f, truncated, and also (sum + 4) / 9, as 2 * sum + 9 is odd;
// (sum + 4) * 7282 >> 16 is that quotient for every sum up to 2295 (checked one by one). Both the
// SSE2 and the AVX2 passes round so, in lanes and one by one.
constexpr unsigned kRoundingBias = 4;
constexpr unsigned kNinthMultiplier = 7282;

inline std::uint8_t MeanOfNine(unsigned sum) {
  return static_cast<std::uint8_t>((sum + kRoundingBias) * kNinthMultiplier >> 16);
}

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
