#pragma once

#include <cstdint>

namespace Zelk {

// 3 x 3 mean of an 8-bit image; the border rows and columns are copied unchanged.
// Source and destination must not overlap.
void BoxSmooth3x3(const std::uint8_t* source, int width, int height, std::uint8_t* destination);

// Row r of BoxSmooth3x3 into `out` (width bytes), for callers that smooth a row just before using it.
void BoxSmoothRow(const std::uint8_t* source, int width, int height, int r, std::uint8_t* out);

// Rows r and r + 1 (r + 1 < height) of BoxSmooth3x3 into `out` and `next_out`, the two rows they
// share read once.
void BoxSmoothRows(const std::uint8_t* source, int width, int height, int r, std::uint8_t* out, std::uint8_t* next_out);

}  // namespace Zelk
