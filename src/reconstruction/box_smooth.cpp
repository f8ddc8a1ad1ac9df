#include "reconstruction/box_smooth.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Zelk {
namespace {

constexpr std::size_t kBlock = 1024;

// The mean of nine bytes rounded half up, from their sum (0 ... 2295): (2 * sum + 9) / 18 equals the
// single-precision sum / 9.0f + 0.5f, truncated, and also (sum + 4) / 9, as 2 * sum + 9 is odd;
// (sum + 4) * 7282 >> 16 is that quotient for every sum up to 2295 (checked one by one).
constexpr unsigned kRoundingBias = 4;
constexpr unsigned kNinthMultiplier = 7282;

inline std::uint8_t MeanOfNine(unsigned sum) {
  return static_cast<std::uint8_t>((sum + kRoundingBias) * kNinthMultiplier >> 16);
}

// Output columns start ... end - 1 of one row: column sums of the three rows first, then sums of
// three column sums, six additions a pixel instead of eight.
void SmoothColumns(const std::uint8_t* up, const std::uint8_t* row, const std::uint8_t* down, std::size_t start,
                   std::size_t end, std::uint8_t* out) {
  const std::uint8_t* u = up + start - 1;
  const std::uint8_t* m = row + start - 1;
  const std::uint8_t* d = down + start - 1;
  const std::size_t sums = end - start + 2;
  const std::size_t count = end - start;
  std::uint16_t column[kBlock + 2];
  std::uint8_t* o = out + start;
#if defined(__SSE2__)
  // Sixteen columns at a time; the last group of a block is moved back to end at the block's end,
  // so nothing is read past the rows and the overlap recomputes equal values.
  if (count >= 16) {
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t c = 0; c < sums; c += 16) {
      const std::size_t at = std::min(c, sums - 16);
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + at));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + at));
      const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + at));
      const __m128i low = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                                        _mm_unpacklo_epi8(e, zero));
      const __m128i high = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                                         _mm_unpackhi_epi8(e, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(column + at), low);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(column + at + 8), high);
    }
    const __m128i bias = _mm_set1_epi16(kRoundingBias);
    const __m128i multiplier = _mm_set1_epi16(static_cast<short>(kNinthMultiplier));
    for (std::size_t c = 0; c < count; c += 16) {
      const std::size_t at = std::min(c, count - 16);
      const std::uint16_t* s = column + at;
      __m128i mean[2];
      for (int half = 0; half < 2; ++half) {
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8 * half));
        const __m128i middle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8 * half + 1));
        const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8 * half + 2));
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(left, middle), _mm_add_epi16(right, bias));
        mean[half] = _mm_mulhi_epu16(sum, multiplier);
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + at), _mm_packus_epi16(mean[0], mean[1]));
    }
    return;
  }
#endif
  for (std::size_t c = 0; c < sums; ++c) column[c] = static_cast<std::uint16_t>(u[c] + m[c] + d[c]);
  for (std::size_t c = 0; c < count; ++c) o[c] = MeanOfNine(column[c] + column[c + 1] + column[c + 2]);
}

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
  for (std::size_t start = 1; start + 1 < w; start += kBlock)
    SmoothColumns(row - w, row, row + w, start, std::min(start + kBlock, w - 1), out);
}

void BoxSmooth3x3(const std::uint8_t* source, int width, int height, std::uint8_t* destination) {
  if (width < 1 || height < 1) return;
  const std::size_t w = static_cast<std::size_t>(width);
#pragma omp parallel for schedule(static)
  for (int r = 0; r < height; ++r)
    BoxSmoothRow(source, width, height, r, destination + static_cast<std::size_t>(r) * w);
}

}  // namespace Zelk
