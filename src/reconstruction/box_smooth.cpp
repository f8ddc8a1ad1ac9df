#include "reconstruction/box_smooth.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace Zelk {
namespace {

constexpr std::size_t kBlock = 512;

}  // namespace

void BoxSmoothRow(const std::uint8_t* source, int width, int height, int r, std::uint8_t* out) {
  const std::size_t w = static_cast<std::size_t>(width);
  const std::uint8_t* row = source + static_cast<std::size_t>(r) * w;
  if (r == 0 || r == height - 1) {
    std::memcpy(out, row, w);
    return;
  }
  out[0] = row[0];
  out[w - 1] = row[w - 1];
  const std::uint8_t* up = row - w;
  const std::uint8_t* down = row + w;
  // Column sums of the three rows first, then sums of three column sums: six additions a pixel
  // instead of eight, a block of columns at a time.
  for (std::size_t start = 1; start + 1 < w; start += kBlock) {
    const std::size_t end = std::min(start + kBlock, w - 1);  // output columns start ... end - 1
    const std::uint8_t* u = up + start - 1;
    const std::uint8_t* m = row + start - 1;
    const std::uint8_t* d = down + start - 1;
    std::uint16_t column[kBlock + 2];
#pragma omp simd
    for (std::size_t c = 0; c < end - start + 2; ++c) column[c] = static_cast<std::uint16_t>(u[c] + m[c] + d[c]);
    // The mean rounded half up, in integers so that the loop vectorises: (2 * sum + 9) / 18 equals
    // the single-precision sum / 9.0f + 0.5f, truncated, for every sum of nine bytes (0 ... 2295).
    std::uint8_t* o = out + start;
#pragma omp simd
    for (std::size_t c = 0; c < end - start; ++c) {
      // At most 2 * 2295 + 9: sixteen bits hold every step.
      const std::uint16_t sum = static_cast<std::uint16_t>(column[c] + column[c + 1] + column[c + 2]);
      o[c] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(2 * sum + 9) / 18);
    }
  }
}

void BoxSmooth3x3(const std::uint8_t* source, int width, int height, std::uint8_t* destination) {
  if (width < 1 || height < 1) return;
  const std::size_t w = static_cast<std::size_t>(width);
#pragma omp parallel for schedule(static)
  for (int r = 0; r < height; ++r)
    BoxSmoothRow(source, width, height, r, destination + static_cast<std::size_t>(r) * w);
}

}  // namespace Zelk
