#include "reconstruction/box_smooth_wide.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "reconstruction/wide_lanes.h"

// The SSE2 passes of box_smooth.cpp on 32 columns a step instead of 16. Every operation works
// within its 16-bit lane and the sums are stored and loaded in column order, so the 128-bit halves
// of the AVX2 registers never need reordering and the bytes equal the SSE2 ones.

ZELK_WIDE_LANES_BEGIN

namespace Zelk {
namespace {

constexpr std::size_t kStep = 32;

inline __m256i WideLoad(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }

inline void WideStore(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

// Asks for the cache line at `ahead` + `offset` (ahead may be null: nothing to fetch). The rows of
// the next call come from memory while this one works; into L2, as twenty images' rows outgrow L1.
inline void FetchAhead(const std::uint8_t* ahead, std::size_t offset) {
  if (ahead != nullptr) _mm_prefetch(reinterpret_cast<const char*>(ahead + offset), _MM_HINT_T1);
}

// Column sums of input columns c ... c + 31 (c even), the even columns' to even[c / 2 ...], the odd
// columns' to odd[c / 2 ...].
inline void WideColumnSums(const std::uint8_t* u, const std::uint8_t* m, const std::uint8_t* d, std::size_t c,
                           std::uint16_t* even, std::uint16_t* odd) {
  const __m256i low_bytes = _mm256_set1_epi16(0x00ff);
  const __m256i a = WideLoad(u + c);
  const __m256i b = WideLoad(m + c);
  const __m256i e = WideLoad(d + c);
  const __m256i low = _mm256_add_epi16(
      _mm256_add_epi16(_mm256_and_si256(a, low_bytes), _mm256_and_si256(b, low_bytes)), _mm256_and_si256(e, low_bytes));
  const __m256i high =
      _mm256_add_epi16(_mm256_add_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8)), _mm256_srli_epi16(e, 8));
  WideStore(even + c / 2, low);
  WideStore(odd + c / 2, high);
}

// WideColumnSums of rows u, m, d and of rows m, d, e at once, the two middle rows summed once.
inline void WideColumnSumsPair(const std::uint8_t* u, const std::uint8_t* m, const std::uint8_t* d,
                               const std::uint8_t* e, std::size_t c, std::uint16_t* even, std::uint16_t* odd,
                               std::uint16_t* lower_even, std::uint16_t* lower_odd) {
  const __m256i low_bytes = _mm256_set1_epi16(0x00ff);
  const __m256i a = WideLoad(u + c);
  const __m256i b = WideLoad(m + c);
  const __m256i f = WideLoad(d + c);
  const __m256i g = WideLoad(e + c);
  const __m256i middle_low = _mm256_add_epi16(_mm256_and_si256(b, low_bytes), _mm256_and_si256(f, low_bytes));
  const __m256i middle_high = _mm256_add_epi16(_mm256_srli_epi16(b, 8), _mm256_srli_epi16(f, 8));
  WideStore(even + c / 2, _mm256_add_epi16(_mm256_and_si256(a, low_bytes), middle_low));
  WideStore(odd + c / 2, _mm256_add_epi16(_mm256_srli_epi16(a, 8), middle_high));
  WideStore(lower_even + c / 2, _mm256_add_epi16(_mm256_and_si256(g, low_bytes), middle_low));
  WideStore(lower_odd + c / 2, _mm256_add_epi16(_mm256_srli_epi16(g, 8), middle_high));
}

// Outputs j ... j + 31 (j even): output 2 * k from even[k] + odd[k] + even[k + 1], output 2 * k + 1
// from odd[k] + even[k + 1] + odd[k + 1], the odd outputs' means in the high bytes of the lanes.
inline void ThirtyTwoMeans(const std::uint16_t* even, const std::uint16_t* odd, std::size_t j, std::uint8_t* o) {
  const __m256i bias = _mm256_set1_epi16(kRoundingBias);
  const __m256i multiplier = _mm256_set1_epi16(static_cast<short>(kNinthMultiplier));
  const std::size_t k = j / 2;
  const __m256i shared = _mm256_add_epi16(_mm256_add_epi16(WideLoad(odd + k), WideLoad(even + k + 1)), bias);
  const __m256i at_even = _mm256_mulhi_epu16(_mm256_add_epi16(shared, WideLoad(even + k)), multiplier);
  const __m256i at_odd = _mm256_mulhi_epu16(_mm256_add_epi16(shared, WideLoad(odd + k + 1)), multiplier);
  WideStore(o + j, _mm256_or_si256(at_even, _mm256_slli_epi16(at_odd, 8)));
}

// Column sums of `sums` (>= 32) columns: 32 a step, the last step moved back to an even column
// (recomputing equal sums) and a column it leaves over summed alone; a line of `ahead` a step.
inline void WideRowSums(const std::uint8_t* u, const std::uint8_t* m, const std::uint8_t* d, std::size_t sums,
                        std::uint16_t* even, std::uint16_t* odd, const std::uint8_t* ahead) {
  std::size_t c = 0;
  for (; c + kStep <= sums; c += kStep) {
    FetchAhead(ahead, c);
    WideColumnSums(u, m, d, c, even, odd);
  }
  if (c < sums) {
    const std::size_t last = (sums - kStep) & ~static_cast<std::size_t>(1);
    WideColumnSums(u, m, d, last, even, odd);
    if (last + kStep < sums) even[(sums - 1) / 2] = static_cast<std::uint16_t>(u[sums - 1] + m[sums - 1] + d[sums - 1]);
  }
}

// The `count` (>= 32) outputs from their column sums, as WideRowSums steps through the columns.
inline void WideMeansOfSums(const std::uint16_t* even, const std::uint16_t* odd, std::size_t count, std::uint8_t* o) {
  const std::size_t last = (count - kStep) & ~static_cast<std::size_t>(1);
  for (std::size_t j = 0; j < last; j += kStep) ThirtyTwoMeans(even, odd, j, o);
  ThirtyTwoMeans(even, odd, last, o);
  if (last + kStep < count) {
    const std::size_t j = count - 1;  // even: columns j and j + 2 are even, j + 1 odd
    o[j] = MeanOfNine(static_cast<unsigned>(even[j / 2]) + odd[j / 2] + even[j / 2 + 1]);
  }
}

}  // namespace

void WideSmoothColumns(const std::uint8_t* up, const std::uint8_t* row, const std::uint8_t* down, std::size_t start,
                       std::size_t end, std::uint8_t* out, const std::uint8_t* ahead) {
  alignas(32) std::uint16_t even[kWideSmoothMaximum / 2 + 2];
  alignas(32) std::uint16_t odd[kWideSmoothMaximum / 2 + 2];
  const std::size_t count = end - start;
  WideRowSums(up + start - 1, row + start - 1, down + start - 1, count + 2, even, odd,
              ahead != nullptr ? ahead + start - 1 : nullptr);
  WideMeansOfSums(even, odd, count, out + start);
}

void WideSmoothColumnsPair(const std::uint8_t* up, const std::uint8_t* row, const std::uint8_t* down,
                           const std::uint8_t* below, std::size_t start, std::size_t end, std::uint8_t* out,
                           std::uint8_t* lower_out, const std::uint8_t* ahead) {
  const std::uint8_t* u = up + start - 1;
  const std::uint8_t* m = row + start - 1;
  const std::uint8_t* d = down + start - 1;
  const std::uint8_t* e = below + start - 1;
  const std::size_t count = end - start;
  const std::size_t sums = count + 2;
  alignas(32) std::uint16_t even[kWideSmoothMaximum / 2 + 2];
  alignas(32) std::uint16_t odd[kWideSmoothMaximum / 2 + 2];
  alignas(32) std::uint16_t lower_even[kWideSmoothMaximum / 2 + 2];
  alignas(32) std::uint16_t lower_odd[kWideSmoothMaximum / 2 + 2];
  // The two rows at `ahead` are one run of twice the row's bytes: each step of 32 columns asks for
  // 64 of them, the block's share of the run.
  const std::uint8_t* fetch = ahead != nullptr ? ahead + 2 * (start - 1) : nullptr;
  std::size_t c = 0;
  for (; c + kStep <= sums; c += kStep) {
    FetchAhead(fetch, 2 * c);
    WideColumnSumsPair(u, m, d, e, c, even, odd, lower_even, lower_odd);
  }
  if (c < sums) {
    const std::size_t last = (sums - kStep) & ~static_cast<std::size_t>(1);
    WideColumnSumsPair(u, m, d, e, last, even, odd, lower_even, lower_odd);
    if (last + kStep < sums) {
      const std::size_t k = sums - 1;
      even[k / 2] = static_cast<std::uint16_t>(u[k] + m[k] + d[k]);
      lower_even[k / 2] = static_cast<std::uint16_t>(m[k] + d[k] + e[k]);
    }
  }
  WideMeansOfSums(even, odd, count, out + start);
  WideMeansOfSums(lower_even, lower_odd, count, lower_out + start);
}

}  // namespace Zelk

ZELK_WIDE_LANES_END
