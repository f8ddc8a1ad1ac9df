#include "reconstruction/box_smooth.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "reconstruction/box_smooth_wide.h"
#include "reconstruction/wide_lanes.h"

namespace Zelk {
namespace {

constexpr std::size_t kBlock = 4096;
static_assert(kBlock <= kWideSmoothMaximum, "the AVX2 passes hold one block's column sums");

#if defined(__SSE2__)
// Column sums of the three rows for input columns c ... c + 15 (c even): the bytes of the even
// columns are the low halves of 16-bit lanes, those of the odd columns the high halves, so the
// sums of each come without unpacking. Column 2 * j goes to even[j], column 2 * j + 1 to odd[j].
inline void ColumnSums(const std::uint8_t* u, const std::uint8_t* m, const std::uint8_t* d, std::size_t c,
                       std::uint16_t* even, std::uint16_t* odd) {
  const __m128i low_bytes = _mm_set1_epi16(0x00ff);
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + c));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + c));
  const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + c));
  const __m128i low = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(a, low_bytes), _mm_and_si128(b, low_bytes)),
                                    _mm_and_si128(e, low_bytes));
  const __m128i high = _mm_add_epi16(_mm_add_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)), _mm_srli_epi16(e, 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(even + c / 2), low);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(odd + c / 2), high);
}

// ColumnSums for two output rows at once, the upper from rows u, m, d and the lower from m, d,
// e: the sums of the two middle rows are shared.
inline void ColumnSumsPair(const std::uint8_t* u, const std::uint8_t* m, const std::uint8_t* d, const std::uint8_t* e,
                           std::size_t c, std::uint16_t* even, std::uint16_t* odd, std::uint16_t* lower_even,
                           std::uint16_t* lower_odd) {
  const __m128i low_bytes = _mm_set1_epi16(0x00ff);
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + c));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + c));
  const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + c));
  const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + c));
  const __m128i middle_low = _mm_add_epi16(_mm_and_si128(b, low_bytes), _mm_and_si128(f, low_bytes));
  const __m128i middle_high = _mm_add_epi16(_mm_srli_epi16(b, 8), _mm_srli_epi16(f, 8));
  // The sums are exact in 16 bits, so the grouping does not matter.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(even + c / 2), _mm_add_epi16(_mm_and_si128(a, low_bytes), middle_low));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(odd + c / 2), _mm_add_epi16(_mm_srli_epi16(a, 8), middle_high));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lower_even + c / 2),
                   _mm_add_epi16(_mm_and_si128(g, low_bytes), middle_low));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lower_odd + c / 2), _mm_add_epi16(_mm_srli_epi16(g, 8), middle_high));
}

// Outputs j ... j + 15 (j even) from the column sums: output 2 * k sums columns 2 * k ... 2 * k + 2,
// even[k] + odd[k] + even[k + 1]; output 2 * k + 1 sums odd[k] + even[k + 1] + odd[k + 1]. The
// means of the odd outputs go to the high bytes of the lanes.
inline void SixteenMeans(const std::uint16_t* even, const std::uint16_t* odd, std::size_t j, std::uint8_t* o) {
  const __m128i bias = _mm_set1_epi16(kRoundingBias);
  const __m128i multiplier = _mm_set1_epi16(static_cast<short>(kNinthMultiplier));
  const std::size_t k = j / 2;
  const __m128i shared = _mm_add_epi16(_mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(odd + k)),
                                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(even + k + 1))),
                                       bias);
  const __m128i at_even =
      _mm_mulhi_epu16(_mm_add_epi16(shared, _mm_loadu_si128(reinterpret_cast<const __m128i*>(even + k))), multiplier);
  const __m128i at_odd = _mm_mulhi_epu16(
      _mm_add_epi16(shared, _mm_loadu_si128(reinterpret_cast<const __m128i*>(odd + k + 1))), multiplier);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o + j), _mm_or_si128(at_even, _mm_slli_epi16(at_odd, 8)));
}

// The `count` (>= 16) outputs from their column sums: sixteen a step, the last step moved back to
// an even output, and an output it leaves over done alone.
inline void MeansOfSums(const std::uint16_t* even, const std::uint16_t* odd, std::size_t count, std::uint8_t* o) {
  const std::size_t last = (count - 16) & ~static_cast<std::size_t>(1);
  for (std::size_t j = 0; j < last; j += 16) SixteenMeans(even, odd, j, o);
  SixteenMeans(even, odd, last, o);
  if (last + 16 < count) {
    const std::size_t j = count - 1;  // even: columns j and j + 2 are even, j + 1 odd
    o[j] = MeanOfNine(static_cast<unsigned>(even[j / 2]) + odd[j / 2] + even[j / 2 + 1]);
  }
}
#endif

// Output columns start ... end - 1 of one row: column sums of the three rows first, then sums of
// three column sums, six additions a pixel instead of eight. `wide` takes the AVX2 form where the
// columns fill its steps, which also fetches the row at `ahead` (if not null) into the cache.
void SmoothColumns(const std::uint8_t* up, const std::uint8_t* row, const std::uint8_t* down, std::size_t start,
                   std::size_t end, std::uint8_t* out, bool wide, const std::uint8_t* ahead) {
  if (wide && end - start >= kWideSmoothMinimum) {
    WideSmoothColumns(up, row, down, start, end, out, ahead);
    return;
  }
  const std::uint8_t* u = up + start - 1;
  const std::uint8_t* m = row + start - 1;
  const std::uint8_t* d = down + start - 1;
  const std::size_t sums = end - start + 2;
  const std::size_t count = end - start;
  std::uint8_t* o = out + start;
#if defined(__SSE2__)
  if (count >= 16) {
    // Sixteen columns at a time; the last group moves back to an even column at most sixteen
    // before the end (nothing is read past the rows, the overlap recomputes equal sums) and a
    // column it leaves over is summed alone.
    std::uint16_t even[kBlock / 2 + 2];
    std::uint16_t odd[kBlock / 2 + 2];
    std::size_t c = 0;
    for (; c + 16 <= sums; c += 16) ColumnSums(u, m, d, c, even, odd);
    if (c < sums) {
      const std::size_t last = (sums - 16) & ~static_cast<std::size_t>(1);
      ColumnSums(u, m, d, last, even, odd);
      if (last + 16 < sums) even[(sums - 1) / 2] = static_cast<std::uint16_t>(u[sums - 1] + m[sums - 1] + d[sums - 1]);
    }
    MeansOfSums(even, odd, count, o);
    return;
  }
#endif
  std::uint16_t column[kBlock + 2];
  for (std::size_t c = 0; c < sums; ++c) column[c] = static_cast<std::uint16_t>(u[c] + m[c] + d[c]);
  for (std::size_t c = 0; c < count; ++c) o[c] = MeanOfNine(column[c] + column[c + 1] + column[c + 2]);
}

#if defined(__SSE2__)
// SmoothColumns for the output rows of `row` and `down` at once (count >= 16), the lower one
// from `down`, `down` + w and `below`: SmoothColumns's steps, with the column sums of the two
// shared rows taken once.
void SmoothColumnsPair(const std::uint8_t* up, const std::uint8_t* row, const std::uint8_t* down,
                       const std::uint8_t* below, std::size_t start, std::size_t end, std::uint8_t* out,
                       std::uint8_t* lower_out) {
  const std::uint8_t* u = up + start - 1;
  const std::uint8_t* m = row + start - 1;
  const std::uint8_t* d = down + start - 1;
  const std::uint8_t* e = below + start - 1;
  const std::size_t sums = end - start + 2;
  const std::size_t count = end - start;
  std::uint8_t* o = out + start;
  std::uint8_t* p = lower_out + start;
  std::uint16_t even[kBlock / 2 + 2];
  std::uint16_t odd[kBlock / 2 + 2];
  std::uint16_t lower_even[kBlock / 2 + 2];
  std::uint16_t lower_odd[kBlock / 2 + 2];
  std::size_t c = 0;
  for (; c + 16 <= sums; c += 16) ColumnSumsPair(u, m, d, e, c, even, odd, lower_even, lower_odd);
  if (c < sums) {
    const std::size_t last = (sums - 16) & ~static_cast<std::size_t>(1);
    ColumnSumsPair(u, m, d, e, last, even, odd, lower_even, lower_odd);
    if (last + 16 < sums) {
      const std::size_t k = sums - 1;
      even[k / 2] = static_cast<std::uint16_t>(u[k] + m[k] + d[k]);
      lower_even[k / 2] = static_cast<std::uint16_t>(m[k] + d[k] + e[k]);
    }
  }
  MeansOfSums(even, odd, count, o);
  MeansOfSums(lower_even, lower_odd, count, p);
}
#endif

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
    if (end - start >= 16) {
      SmoothColumnsPair(row - w, row, next, next + w, start, end, out, next_out);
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
