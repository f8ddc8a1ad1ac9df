#pragma once

#include <cstddef>
#include <cstdint>

namespace Zelk {

// AVX2 forms of the box smoothing's column passes, bit for bit equal to the SSE2 ones; run them
// only when UseWideLanes() is true. Both read their rows' columns start - 1 ... end and write
// outputs start ... end - 1, kWideSmoothMinimum ... kWideSmoothMaximum of them.

constexpr std::size_t kWideSmoothMinimum = 32;
constexpr std::size_t kWideSmoothMaximum = 4096;

// One output row from the rows above, at and below it.
void WideSmoothColumns(const std::uint8_t* up, const std::uint8_t* row, const std::uint8_t* down, std::size_t start,
                       std::size_t end, std::uint8_t* out);

// The output rows of `row` and `down` at once, the lower one from `row`, `down` and `below`.
void WideSmoothColumnsPair(const std::uint8_t* up, const std::uint8_t* row, const std::uint8_t* down,
                           const std::uint8_t* below, std::size_t start, std::size_t end, std::uint8_t* out,
                           std::uint8_t* lower_out);

}  // namespace Zelk
