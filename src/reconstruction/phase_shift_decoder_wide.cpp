#include "reconstruction/phase_shift_decoder_wide.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "reconstruction/wide_lanes.h"

namespace Zelk {

#if defined(__x86_64__) || defined(__i386__)

ZELK_WIDE_LANES_BEGIN

namespace {

// Pixels decoded in one go: their table indices wait in a buffer for the look-up pass.
constexpr std::ptrdiff_t kWideChunk = 256;
constexpr int kTileBits = kWideTileRowBits + kWideTileColumnBits;

// Sixteen bytes from `at` in 16-bit lanes, in order.
inline __m256i SixteenSamples(const std::uint8_t* at) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
}

// The constants of the table layout in 16-bit lanes.
struct TileLanes {
  __m256i row_halves;
  __m256i column_halves;
  __m256i tile_columns;
  __m256i row_mask;
  __m256i column_mask;
  __m256i limit;
  explicit TileLanes(const WideDecodeRun& run)
      : row_halves(_mm256_set1_epi16(static_cast<std::int16_t>(run.row_half))),
        column_halves(_mm256_set1_epi16(static_cast<std::int16_t>(run.column_half))),
        tile_columns(_mm256_set1_epi16(static_cast<std::int16_t>(run.tile_columns))),
        row_mask(_mm256_set1_epi16((1 << kWideTileRowBits) - 1)),
        column_mask(_mm256_set1_epi16((1 << kWideTileColumnBits) - 1)),
        limit(_mm256_set1_epi32(run.norm_limit)) {}
};

// The table indices (all ones below the norm limit) and squared norms x * x + y * y of sixteen
// pixels of cosine sums x and sine sums y: pixels 0 ... 7 in index[0] and norm[0], 8 ... 15 in
// index[1] and norm[1]. The index is formed in 16-bit lanes as the tile number and the entry
// within the tile, split into the halves of the 32-bit index, as the SSE2 lanes do.
inline void IndicesAndNorms(const TileLanes& t, __m256i sine, __m256i cosine, __m256i* index, __m256i* norm) {
  const __m256i row = _mm256_add_epi16(sine, t.row_halves);
  const __m256i column = _mm256_add_epi16(cosine, t.column_halves);
  const __m256i tile = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(row, kWideTileRowBits), t.tile_columns),
                                        _mm256_srli_epi16(column, kWideTileColumnBits));
  const __m256i low = _mm256_or_si256(
      _mm256_or_si256(_mm256_slli_epi16(tile, kTileBits),
                      _mm256_slli_epi16(_mm256_and_si256(row, t.row_mask), kWideTileColumnBits)),
      _mm256_and_si256(column, t.column_mask));
  const __m256i high = _mm256_srli_epi16(tile, 16 - kTileBits);
  // The unpacks work within each 128-bit half: pixels 0 ... 3 and 8 ... 11 in the low ones,
  // 4 ... 7 and 12 ... 15 in the high ones.
  const __m256i pairs_low = _mm256_unpacklo_epi16(cosine, sine);
  const __m256i pairs_high = _mm256_unpackhi_epi16(cosine, sine);
  const __m256i norm_low = _mm256_madd_epi16(pairs_low, pairs_low);
  const __m256i norm_high = _mm256_madd_epi16(pairs_high, pairs_high);
  const __m256i index_low =
      _mm256_or_si256(_mm256_unpacklo_epi16(low, high), _mm256_cmpgt_epi32(t.limit, norm_low));
  const __m256i index_high =
      _mm256_or_si256(_mm256_unpackhi_epi16(low, high), _mm256_cmpgt_epi32(t.limit, norm_high));
  index[0] = _mm256_permute2x128_si256(index_low, index_high, 0x20);
  index[1] = _mm256_permute2x128_si256(index_low, index_high, 0x31);
  norm[0] = _mm256_permute2x128_si256(norm_low, norm_high, 0x20);
  norm[1] = _mm256_permute2x128_si256(norm_low, norm_high, 0x31);
}

// table[index[i]] for four indices (32- or 16-bit).
template <typename Index>
inline __m256d FourLookUps(const double* table, const Index* index) {
  const __m128d low = _mm_loadh_pd(_mm_load_sd(table + index[0]), table + index[1]);
  const __m128d high = _mm_loadh_pd(_mm_load_sd(table + index[2]), table + index[3]);
  return _mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1);
}

// Four bytes as doubles.
inline __m256d FourSamples(const std::uint8_t* at) {
  std::int32_t bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes)));
}

// The eight-step residuals of pixels p ... p + count - 1 (count a multiple of eight), as the SSE2
// residual run forms them: sample k of pixel i at images[k * stride + i], its cosine and sine
// sums and the sum of its samples at cosines, sines and totals[i - p]. Two sets of four pixels go
// side by side: the sum of squares of each is a chain of additions in a fixed order, and two
// chains keep the adders busy.
inline void EightStepResiduals(const std::uint8_t* images, std::size_t stride, const double* part, std::ptrdiff_t p,
                               std::ptrdiff_t count, const std::int16_t* cosines, const std::int16_t* sines,
                               const std::int16_t* totals, double* out) {
  const __m256d h = _mm256_set1_pd(0.7071067811865476);
  const __m256d eighth = _mm256_set1_pd(0.125);
  const __m256d zero = _mm256_setzero_pd();
  for (std::ptrdiff_t i = 0; i < count; i += 8) {
    __m256d predicted[2][8];
    for (int j = 0; j < 2; ++j) {
      const std::ptrdiff_t at = i + 4 * j;
      // t / 8 of the sum t of the samples, exactly.
      const __m256d a = _mm256_mul_pd(
          _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(totals + at)))),
          eighth);
      const __m256d bc = FourLookUps(part, cosines + at);
      const __m256d bs = FourLookUps(part, sines + at);
      // (bs - bc) * h is -((bc - bs) * h) exactly, and adding a negated value is subtracting it.
      const __m256d pd = _mm256_mul_pd(_mm256_sub_pd(bc, bs), h);
      const __m256d qd = _mm256_mul_pd(_mm256_add_pd(bc, bs), h);
      predicted[j][0] = _mm256_add_pd(a, bc);
      predicted[j][1] = _mm256_add_pd(a, pd);
      predicted[j][2] = _mm256_sub_pd(a, bs);
      predicted[j][3] = _mm256_sub_pd(a, qd);
      predicted[j][4] = _mm256_sub_pd(a, bc);
      predicted[j][5] = _mm256_sub_pd(a, pd);
      predicted[j][6] = _mm256_add_pd(a, bs);
      predicted[j][7] = _mm256_add_pd(a, qd);
    }
    const std::uint8_t* pixels = images + p + i;
    __m256d sum[2];
    for (int j = 0; j < 2; ++j) {
      const __m256d d = _mm256_sub_pd(FourSamples(pixels + 4 * j), predicted[j][0]);
      sum[j] = _mm256_mul_pd(d, d);
    }
    for (int k = 1; k < 8; ++k) {
      for (int j = 0; j < 2; ++j) {
        const __m256d d =
            _mm256_sub_pd(FourSamples(pixels + static_cast<std::size_t>(k) * stride + 4 * j), predicted[j][k]);
        sum[j] = _mm256_add_pd(sum[j], _mm256_mul_pd(d, d));
      }
    }
    for (int j = 0; j < 2; ++j) {
      const __m256d r = _mm256_mul_pd(sum[j], eighth);
      _mm256_storeu_pd(out + p + i + 4 * j, _mm256_sqrt_pd(_mm256_and_pd(_mm256_cmp_pd(r, zero, _CMP_GT_OQ), r)));
    }
  }
}

}  // namespace

std::ptrdiff_t DecodeFourStepsWide(const WideDecodeRun& run, std::ptrdiff_t count) {
  const std::ptrdiff_t done = count / 16 * 16;
  const TileLanes lanes(run);
  const std::uint8_t* const images = run.images;
  const std::size_t stride = run.stride;
  const double* const table = run.table;
  const double* const modulations = run.four_step_modulations;
  double* const modulation_out = run.modulation;
  double* const residual_out = run.residual;
  double* const phase_out = run.phase;
  alignas(32) std::int32_t at[kWideChunk];
  alignas(32) std::int32_t norm_at[kWideChunk];
  // What the residuals need besides the modulations: the sums of the samples and of their squares.
  alignas(32) std::int16_t totals[kWideChunk];
  alignas(32) std::int32_t squares_at[kWideChunk];
  for (std::ptrdiff_t first = 0; first < done; first += kWideChunk) {
    const std::ptrdiff_t end = std::min(first + kWideChunk, done);
    for (std::ptrdiff_t p = first; p < end; p += 16) {
      __m256i s[4];
      for (int k = 0; k < 4; ++k) s[k] = SixteenSamples(images + static_cast<std::size_t>(k) * stride + p);
      __m256i index[2];
      __m256i norm[2];
      IndicesAndNorms(lanes, _mm256_sub_epi16(s[3], s[1]), _mm256_sub_epi16(s[0], s[2]), index, norm);
      __m256i* indices = reinterpret_cast<__m256i*>(at + (p - first));
      __m256i* norms = reinterpret_cast<__m256i*>(norm_at + (p - first));
      _mm256_store_si256(indices, index[0]);
      _mm256_store_si256(indices + 1, index[1]);
      _mm256_store_si256(norms, norm[0]);
      _mm256_store_si256(norms + 1, norm[1]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(run.exposure_index + p), _mm_setzero_si128());
      if (residual_out != nullptr) {
        const __m256i total = _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(s[0], s[1]), s[2]), s[3]);
        _mm256_store_si256(reinterpret_cast<__m256i*>(totals + (p - first)), total);
        // Sums of squares of bytes, below 2^18: exact in 32-bit lanes, and exact as doubles in any
        // order. The unpacks work within 128-bit halves, as in IndicesAndNorms.
        const __m256i low = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(s[0], s[1]), _mm256_unpacklo_epi16(s[0], s[1])),
                                             _mm256_madd_epi16(_mm256_unpacklo_epi16(s[2], s[3]), _mm256_unpacklo_epi16(s[2], s[3])));
        const __m256i high = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(s[0], s[1]), _mm256_unpackhi_epi16(s[0], s[1])),
                                              _mm256_madd_epi16(_mm256_unpackhi_epi16(s[2], s[3]), _mm256_unpackhi_epi16(s[2], s[3])));
        __m256i* squares = reinterpret_cast<__m256i*>(squares_at + (p - first));
        _mm256_store_si256(squares, _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_store_si256(squares + 1, _mm256_permute2x128_si256(low, high, 0x31));
      }
    }
    // The phases and modulations are looked up in a pass of their own.
    if (residual_out == nullptr) {
      for (std::ptrdiff_t p = first; p < end; p += 4) {
        _mm256_storeu_pd(phase_out + p, FourLookUps(table, at + (p - first)));
        _mm256_storeu_pd(modulation_out + p, FourLookUps(modulations, norm_at + (p - first)));
      }
      continue;
    }
    // With them the residuals: sqrt(max(0, squares - 4 a a - 2 b b) / 4) of background a and
    // modulation b, as the narrow lanes form it (dividing by four is multiplying, exactly).
    const __m256d quarter = _mm256_set1_pd(0.25);
    const __m256d four = _mm256_set1_pd(4.0);
    const __m256d two = _mm256_set1_pd(2.0);
    const __m256d zero = _mm256_setzero_pd();
    for (std::ptrdiff_t p = first; p < end; p += 4) {
      _mm256_storeu_pd(phase_out + p, FourLookUps(table, at + (p - first)));
      const __m256d b = FourLookUps(modulations, norm_at + (p - first));
      _mm256_storeu_pd(modulation_out + p, b);
      const __m256d a = _mm256_mul_pd(
          _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(totals + (p - first))))),
          quarter);
      const __m256d squares =
          _mm256_cvtepi32_pd(_mm_load_si128(reinterpret_cast<const __m128i*>(squares_at + (p - first))));
      __m256d r = _mm256_sub_pd(_mm256_sub_pd(squares, _mm256_mul_pd(_mm256_mul_pd(four, a), a)),
                                _mm256_mul_pd(_mm256_mul_pd(two, b), b));
      r = _mm256_mul_pd(_mm256_and_pd(_mm256_cmp_pd(r, zero, _CMP_GT_OQ), r), quarter);
      _mm256_storeu_pd(residual_out + p, _mm256_sqrt_pd(r));
    }
  }
  return done;
}

std::ptrdiff_t DecodeEightStepsWide(const WideDecodeRun& run, std::ptrdiff_t count) {
  const std::ptrdiff_t done = count / 16 * 16;
  const TileLanes lanes(run);
  const std::uint8_t* const images = run.images;
  const std::size_t stride = run.stride;
  const double* const table = run.table;
  double* const modulation_out = run.modulation;
  double* const phase_out = run.phase;
  const __m256d divisor = _mm256_set1_pd(4.82842712474619);
  alignas(32) std::int32_t at[kWideChunk];
  // What the residuals need, kept for a pass of their own.
  alignas(32) std::int16_t cosines[kWideChunk];
  alignas(32) std::int16_t sines[kWideChunk];
  alignas(32) std::int16_t totals[kWideChunk];
  for (std::ptrdiff_t first = 0; first < done; first += kWideChunk) {
    const std::ptrdiff_t end = std::min(first + kWideChunk, done);
    for (std::ptrdiff_t p = first; p < end; p += 16) {
      __m256i s[8];
      for (int k = 0; k < 8; ++k) s[k] = SixteenSamples(images + static_cast<std::size_t>(k) * stride + p);
      const __m256i sine = _mm256_sub_epi16(_mm256_add_epi16(_mm256_add_epi16(s[5], s[6]), s[7]),
                                            _mm256_add_epi16(_mm256_add_epi16(s[1], s[2]), s[3]));
      const __m256i cosine = _mm256_sub_epi16(_mm256_add_epi16(_mm256_add_epi16(s[0], s[1]), s[7]),
                                              _mm256_add_epi16(_mm256_add_epi16(s[3], s[4]), s[5]));
      __m256i index[2];
      __m256i norm[2];
      IndicesAndNorms(lanes, sine, cosine, index, norm);
      __m256i* indices = reinterpret_cast<__m256i*>(at + (p - first));
      _mm256_store_si256(indices, index[0]);
      _mm256_store_si256(indices + 1, index[1]);
      // The look-ups come a pass later; asking for their lines now hides most of the wait.
      for (int q = 0; q < 16; ++q)
        _mm_prefetch(reinterpret_cast<const char*>(table + at[p - first + q]), _MM_HINT_T0);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(run.exposure_index + p), _mm_setzero_si128());
      for (int quarter = 0; quarter < 4; ++quarter) {
        const __m256i eight = norm[quarter >> 1];
        const __m128i four = (quarter & 1) ? _mm256_extracti128_si256(eight, 1) : _mm256_castsi256_si128(eight);
        _mm256_storeu_pd(modulation_out + p + 4 * quarter, _mm256_div_pd(_mm256_sqrt_pd(_mm256_cvtepi32_pd(four)), divisor));
      }
      if (run.residual != nullptr) {
        __m256i total = s[0];
        for (int k = 1; k < 8; ++k) total = _mm256_add_epi16(total, s[k]);
        _mm256_store_si256(reinterpret_cast<__m256i*>(cosines + (p - first)), cosine);
        _mm256_store_si256(reinterpret_cast<__m256i*>(sines + (p - first)), sine);
        _mm256_store_si256(reinterpret_cast<__m256i*>(totals + (p - first)), total);
      }
    }
    if (run.residual != nullptr)
      EightStepResiduals(images, stride, run.eight_step_parts, first, end - first, cosines, sines, totals,
                         run.residual);
    for (std::ptrdiff_t p = first; p < end; p += 4)
      _mm256_storeu_pd(phase_out + p, FourLookUps(table, at + (p - first)));
  }
  return done;
}

ZELK_WIDE_LANES_END

#else

std::ptrdiff_t DecodeFourStepsWide(const WideDecodeRun&, std::ptrdiff_t) { return 0; }
std::ptrdiff_t DecodeEightStepsWide(const WideDecodeRun&, std::ptrdiff_t) { return 0; }

#endif

}  // namespace Zelk
