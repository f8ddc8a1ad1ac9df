// The unwrapping and judging of a span of the sinusoidal analyser with AVX2, four pixels at a
// time: the operations of its two-at-a-time SSE2 form in the same order on every lane, so that
// both give the same bits. Every header comes before the AVX2 region, so that no shared inline
// function is compiled for AVX2.
#include "reconstruction/sinusoidal_fringe_wide.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "reconstruction/phase_shift_decoder.h"
#include "reconstruction/sinusoidal_fringe_analyser.h"
#include "reconstruction/wide_lanes.h"

#if defined(__SSE2__)
#include <immintrin.h>

namespace Zelk {
namespace fringe {

ZELK_WIDE_LANES_BEGIN

namespace {

// The lanes' comparisons are those of the SSE2 form: less, greater and less-or-equal are false
// where a NaN takes part, not-equal and not-greater are true.
inline __m256d Less(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_LT_OS); }
inline __m256d Greater(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_GT_OS); }
inline __m256d LessOrEqual(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_LE_OS); }
inline __m256d NotEqual(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_NEQ_UQ); }
inline __m256d NotGreater(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_NGT_US); }
// The conditions are all ones or all zeros in each lane.
inline __m256d Select(__m256d condition, __m256d yes, __m256d no) { return _mm256_blendv_pd(no, yes, condition); }

// One step of the temporal unwrapping, four pixels at a time. The fringe order is the floor of
// a = |v| + 0.5 with the sign of v put back, as in the SSE2 form, whose two ways of taking that
// floor both give it exactly for every a (at least 0.5, or NaN): here the rounding instruction
// takes it. The sign goes on where v < 0, as in the SSE2 form's long way; its short way flips
// the sign bit of v instead, which differs only for v = -0, whose order's sign is lost again
// when w = +0 is added (see there).
template <bool kFirst, bool kByInverse, bool kTrack>
void UnwrapStepQuads(const Judge& j, const SpanScratch& s, int k, int count) {
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d fringe = _mm256_set1_pd(j.fringe[k]);
  const __m256d inverse = _mm256_set1_pd(j.inverse[k]);
  const __m256d coarser = _mm256_set1_pd(j.fringe[k - 1]);
  const double* from = kFirst ? s.wrapped[0] : s.running;
  const double* wrapped = s.wrapped[k];
  double* out = s.running;
  double* largest_error = s.largest_error;
  for (int i = 0; i < count; i += 4) {
    const __m256d w = _mm256_loadu_pd(wrapped + i);
    const __m256d scaled = _mm256_mul_pd(_mm256_loadu_pd(from + i), fringe);
    const __m256d predicted = kByInverse ? _mm256_mul_pd(scaled, inverse) : _mm256_div_pd(scaled, coarser);
    const __m256d v = _mm256_sub_pd(predicted, w);
    const __m256d a = _mm256_add_pd(_mm256_and_pd(v, magnitude), half);
    const __m256d floor = _mm256_round_pd(a, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m256d order = _mm256_xor_pd(floor, _mm256_and_pd(Less(v, zero), sign));
    const __m256d running = _mm256_add_pd(order, w);
    _mm256_storeu_pd(out + i, running);
    if (kTrack) {
      const __m256d error = _mm256_and_pd(_mm256_sub_pd(running, predicted), magnitude);
      const __m256d largest = kFirst ? zero : _mm256_loadu_pd(largest_error + i);
      _mm256_storeu_pd(largest_error + i, _mm256_max_pd(error, largest));
    }
  }
}

template <bool kFirst>
void UnwrapStepQuadsAs(const Judge& j, const SpanScratch& s, int k, int count, bool track) {
  if (j.by_inverse[k]) {
    if (track)
      UnwrapStepQuads<kFirst, true, true>(j, s, k, count);
    else
      UnwrapStepQuads<kFirst, true, false>(j, s, k, count);
  } else {
    if (track)
      UnwrapStepQuads<kFirst, false, true>(j, s, k, count);
    else
      UnwrapStepQuads<kFirst, false, false>(j, s, k, count);
  }
}

void UnwrapQuads(const Judge& j, const SpanScratch& s, int count) {
  const int last = j.frequencies - 1;
  for (int k = 1; k <= last; ++k) {
    if (k == 1)
      UnwrapStepQuadsAs<true>(j, s, k, count, k < last);
    else
      UnwrapStepQuadsAs<false>(j, s, k, count, k < last);
  }
}

// The judging of the SSE2 form, four pixels at a time.
template <int F, Weights kWeights>
void JudgeQuads(const Judge& j, const SpanScratch& s, int count, double* absolute, double* quality_out,
                std::uint8_t* mask) {
  constexpr int last = F - 1;
  const __m256d invalid = _mm256_set1_pd(kInvalidPhase);
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d two = _mm256_set1_pd(2.0);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d infinity = _mm256_set1_pd(std::numeric_limits<double>::infinity());
  const __m256d negative_infinity = _mm256_set1_pd(-std::numeric_limits<double>::infinity());
  const __m256d threshold = _mm256_set1_pd(j.modulation_threshold);
  const __m256d quality_threshold = _mm256_set1_pd(j.quality_threshold);
  const __m256d low = _mm256_set1_pd(j.low);
  const __m256d high = _mm256_set1_pd(j.high);
  const __m256d weight_inverse = _mm256_set1_pd(j.weight_inverse);
  const __m256d weight = _mm256_set1_pd(j.weights[0]);
  const bool single = j.exposures == 1;
  const bool invalid_in_range = j.low <= kInvalidPhase && kInvalidPhase <= j.high;
  const __m256d all_ones = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
  const double* wrapped[F];
  const double* modulation[F];
  const std::uint8_t* exposure_index[F];
  for (int k = 0; k < F; ++k) {
    wrapped[k] = s.wrapped[k];
    modulation[k] = s.modulation[k];
    exposure_index[k] = s.exposure_index[k];
  }
  const double* unwrapped = F == 1 ? s.wrapped[0] : s.running;
  const double* largest_errors = s.largest_error;
  const double* residuals = s.residual;

  for (int i = 0; i < count; i += 4) {
    const __m256d running = _mm256_loadu_pd(unwrapped + i);
    __m256d valid = NotEqual(_mm256_loadu_pd(wrapped[0] + i), invalid);
    for (int k = 1; k < F; ++k) valid = _mm256_and_pd(valid, NotEqual(_mm256_loadu_pd(wrapped[k] + i), invalid));
    const __m256d largest_error = F >= 3 ? _mm256_loadu_pd(largest_errors + i) : zero;

    __m256d smallest = infinity;
    __m256d largest = negative_infinity;
    __m256d weak = zero;
    for (int k = 0; k < last; ++k) {
      const __m256d m = _mm256_loadu_pd(modulation[k] + i);
      weak = _mm256_or_pd(weak, NotGreater(m, threshold));
      __m256d q;
      if (kWeights == Weights::kUnit) {
        q = m;
      } else if (kWeights == Weights::kByInverse) {
        q = _mm256_mul_pd(m, weight_inverse);
      } else if (single) {
        q = _mm256_div_pd(m, weight);
      } else {
        const std::uint8_t* e = exposure_index[k] + i;
        q = _mm256_div_pd(m, _mm256_set_pd(j.weights[e[3]], j.weights[e[2]], j.weights[e[1]], j.weights[e[0]]));
      }
      if (k == 0) {
        smallest = q;
        largest = q;
      } else {
        smallest = _mm256_min_pd(q, smallest);
        largest = _mm256_max_pd(q, largest);
      }
    }

    const __m256d consistency = _mm256_sub_pd(one, _mm256_mul_pd(two, largest_error));
    const __m256d modulation_last = _mm256_loadu_pd(modulation[last] + i);
    const __m256d residual = _mm256_loadu_pd(residuals + i);
    const __m256d fit = _mm256_sub_pd(one, _mm256_div_pd(residual, modulation_last));
    const __m256d fit_quality = _mm256_and_pd(Less(residual, modulation_last), fit);
    const __m256d spread = F == 1 ? infinity : _mm256_andnot_pd(weak, _mm256_div_pd(smallest, largest));
    const __m256d uniformity = _mm256_and_pd(Greater(modulation_last, threshold), spread);
    const __m256d lower = _mm256_min_pd(fit_quality, consistency);
    const __m256d quality = _mm256_min_pd(uniformity, lower);
    _mm256_storeu_pd(quality_out + i, quality);
    const __m256d in_range = _mm256_and_pd(LessOrEqual(low, running), LessOrEqual(running, high));
    const __m256d passes = Greater(quality, quality_threshold);
    __m256d trusted;
    __m256d kept;
    if (invalid_in_range) {
      trusted = _mm256_and_pd(passes, _mm256_or_pd(_mm256_and_pd(valid, in_range), _mm256_andnot_pd(valid, all_ones)));
      kept = _mm256_and_pd(trusted, valid);
    } else {
      trusted = _mm256_and_pd(passes, _mm256_and_pd(valid, in_range));
      kept = trusted;
    }
    _mm256_storeu_pd(absolute + i, Select(kept, running, invalid));
    // The four mask bytes in one store: multiplying spreads bit n of the lane mask to bit 8n
    // (the four shifted copies do not overlap, so nothing carries), on a little-endian machine.
    const std::uint32_t bits = static_cast<std::uint32_t>(_mm256_movemask_pd(trusted));
    const std::uint32_t bytes = (bits * 0x00204081u) & 0x01010101u;
    std::memcpy(mask + i, &bytes, 4);
  }
}

template <int F>
void JudgeQuadsAs(const Judge& j, const SpanScratch& s, int count, double* absolute, double* quality_out,
                  std::uint8_t* mask) {
  switch (WeightsOf(j)) {
    case Weights::kUnit:
      JudgeQuads<F, Weights::kUnit>(j, s, count, absolute, quality_out, mask);
      break;
    case Weights::kByInverse:
      JudgeQuads<F, Weights::kByInverse>(j, s, count, absolute, quality_out, mask);
      break;
    case Weights::kDivided:
      JudgeQuads<F, Weights::kDivided>(j, s, count, absolute, quality_out, mask);
      break;
  }
}

}  // namespace

void UnwrapAndJudgeQuads(const Judge& j, const SpanScratch& s, int count, double* absolute, double* quality_out,
                         std::uint8_t* mask) {
  UnwrapQuads(j, s, count);
  switch (j.frequencies) {
    case 1:
      JudgeQuadsAs<1>(j, s, count, absolute, quality_out, mask);
      break;
    case 2:
      JudgeQuadsAs<2>(j, s, count, absolute, quality_out, mask);
      break;
    case 3:
      JudgeQuadsAs<3>(j, s, count, absolute, quality_out, mask);
      break;
    case 4:
      JudgeQuadsAs<4>(j, s, count, absolute, quality_out, mask);
      break;
    default:
      JudgeQuadsAs<kMaxFrequencies>(j, s, count, absolute, quality_out, mask);
      break;
  }
}

ZELK_WIDE_LANES_END

}  // namespace fringe
}  // namespace Zelk

#endif
