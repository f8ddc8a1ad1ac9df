#include "reconstruction/box_smooth.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "reconstruction/box_smooth_wide.h"
#include "reconstruction/narrow_lanes.h"
#include "reconstruction/wide_lanes.h"

namespace Zelk {
namespace {

constexpr std::size_t kBlock = 4096;
static_assert(kBlock <= kWideSmoothMaximum, "the AVX2 passes hold one block's column sums");

#if defined(__SSE2__)
using Lanes = NarrowLanes;

#include "reconstruction/box_smooth_lanes.inc"
#endif

// Output columns start ... end - 1 of one row in the narrow lanes where the columns fill their
// steps, else one by one. Out of line, so that the calls of the wide passes do not carry its frame.
[[gnu::noinline]] void SmoothColumnsNarrow(const std::uint8_t* up, const std::uint8_t* row, const std::uint8_t* down,
                                           std::size_t start, std::size_t end, std::uint8_t* out) {
  const std::size_t count = end - start;
#if defined(__SSE2__)
  if (count >= kStep) {
    SmoothColumnsInLanes(up, row, down, start, end, out, nullptr);
    return;
  }
#endif
  const std::uint8_t* u = up + start - 1;
  const std::uint8_t* m = row + start - 1;
  const std::uint8_t* d = down + start - 1;
  const std::size_t sums = count + 2;
  std::uint8_t* o = out + start;
  std::uint16_t column[kBlock + 2];
  for (std::size_t c = 0; c < sums; ++c) column[c] = static_cast<std::uint16_t>(u[c] + m[c] + d[c]);
  for (std::size_t c = 0; c < count; ++c) o[c] = MeanOfNine(column[c] + column[c + 1] + column[c + 2]);
}

// Output columns start ... end - 1 of one row. Only the wide passes fetch the row at `ahead` (if not
// null) into the cache, a line a step; the narrow ones would ask for every line four times.
void SmoothColumns(const std::uint8_t* up, const std::uint8_t* row, const std::uint8_t* down, std::size_t start,
                   std::size_t end, std::uint8_t* out, bool wide, const std::uint8_t* ahead) {
  if (wide && end - start >= kWideSmoothMinimum)
    WideSmoothColumns(up, row, down, start, end, out, ahead);
  else
    SmoothColumnsNarrow(up, row, down, start, end, out);
}

}  // namespace

void BoxSmoothRows(const std::uint8_t* source, int width, int height, int r, std::uint8_t* out,
                   std::uint8_t* next_out) {
  if (r < 1 || r + 2 >= height) {
    BoxSmoothRow(source, width, height, r, out);
    BoxSmoothRow(source, width, height, r + 1, next_out);
    return;
  }
  const std::size_t w = static_cast<std::size_t>(width);
  const std::uint8_t* row = source + static_cast<std::size_t>(r) * w;
  const std::uint8_t* next = row + w;
  const bool wide = UseWideLanes();
  // The next two rows, which the next pair reads first, when the image has them.
  const std::uint8_t* ahead = r + 4 < height ? next + 2 * w : nullptr;
  out[0] = row[0];
  out[w - 1] = row[w - 1];
  next_out[0] = next[0];
  next_out[w - 1] = next[w - 1];
  for (std::size_t start = 1; start + 1 < w; start += kBlock) {
    const std::size_t end = std::min(start + kBlock, w - 1);
    if (wide && end - start >= kWideSmoothMinimum) {
      WideSmoothColumnsPair(row - w, row, next, next + w, start, end, out, next_out, ahead);
      continue;
    }
#if defined(__SSE2__)
    if (end - start >= kStep) {
      SmoothColumnsPairInLanes(row - w, row, next, next + w, start, end, out, next_out, nullptr);
      continue;
    }
#endif
    SmoothColumns(row - w, row, next, start, end, out, wide, nullptr);
    SmoothColumns(row, next, next + w, start, end, next_out, wide, nullptr);
  }
}

void BoxSmoothRow(const std::uint8_t* source, int width, int height, int r, std::uint8_t* out) {
  const std::size_t w = static_cast<std::size_t>(width);
  const std::uint8_t* row = source + static_cast<std::size_t>(r) * w;
  if (r == 0 || r == height - 1) {
    std::memcpy(out, row, w);
    return;
  }
  out[0] = row[0];
  out[w - 1] = row[w - 1];
  const bool wide = UseWideLanes();
  const std::uint8_t* ahead = r + 2 < height ? row + 2 * w : nullptr;  // the row the next one adds
  for (std::size_t start = 1; start + 1 < w; start += kBlock)
    SmoothColumns(row - w, row, row + w, start, std::min(start + kBlock, w - 1), out, wide, ahead);
}

void BoxSmooth3x3(const std::uint8_t* source, int width, int height, std::uint8_t* destination) {
  if (width < 1 || height < 1) return;
  const std::size_t w = static_cast<std::size_t>(width);
#pragma omp parallel for schedule(static)
  for (int r = 0; r < height; ++r)
    BoxSmoothRow(source, width, height, r, destination + static_cast<std::size_t>(r) * w);
}

}  // namespace Zelk
