#include "reconstruction/sinusoidal_fringe_analyser.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "reconstruction/box_smooth.h"
#include "reconstruction/huge_pages.h"
#include "reconstruction/rounding.h"
#include "reconstruction/sinusoidal_fringe_wide.h"
#include "reconstruction/wide_lanes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Zelk {
namespace {

constexpr double kMinModulation = 1e-6;
// Pixels of a row decoded together: every frequency's planes of one span stay in the first-level
// cache until the span is unwrapped and judged.
constexpr int kSpan = kAnalyserSpan;
constexpr std::size_t kAlign = 64;

std::size_t RoundUp(std::size_t bytes) { return (bytes + kAlign - 1) / kAlign * kAlign; }

int SumOfSteps(const SinusoidalAnalyserParams& p) {
  int sum = 0;
  for (int i = 0; i < p.num_frequencies; ++i) sum += p.steps[i];
  return sum;
}

// Whether x / d equals x * inverse for every x: d is a power of two with a normal inverse, so
// that both are the same real number, rounded once. Multiplying costs far less than dividing.
bool ExactInverse(double d, double* inverse) {
  int exponent = 0;
  const double mantissa = std::frexp(d, &exponent);
  if (std::fabs(mantissa) != 0.5 || exponent < -1000 || exponent > 1000) return false;
  *inverse = 1.0 / d;
  return true;
}

using fringe::Judge;
using fringe::Weights;
using fringe::WeightsOf;
using fringe::SpanScratch;

Judge MakeJudge(const SinusoidalAnalyserParams& a) {
  Judge j{};
  const int f = a.num_frequencies;
  j.frequencies = f;
  j.exposures = a.exposure_count;
  for (int k = 0; k < f; ++k) j.fringe[k] = a.fringes[k];
  for (int k = 1; k < f; ++k) j.by_inverse[k] = ExactInverse(j.fringe[k - 1], &j.inverse[k]);
  for (int e = 0; e < 3; ++e) j.weights[e] = a.exposure_weights[e];
  j.weight_by_inverse = ExactInverse(j.weights[0], &j.weight_inverse);
  j.modulation_threshold = a.modulation_threshold > 0 ? a.modulation_threshold : kMinModulation;
  j.quality_threshold = a.quality_threshold;
  const double last_fringes = a.fringes[f - 1];
  j.low = a.border_fraction * last_fringes;
  j.high = (1.0 - a.border_fraction) * last_fringes;
  return j;
}

// Double arrays of a span in one thread's scratch: wrapped phase and modulation per frequency,
// the residual and the two of the unwrapping.
std::size_t SpanDoubles(std::size_t frequencies) { return (2 * frequencies + 3) * kSpan; }

// Bytes of one thread's scratch: the double arrays and F byte arrays of a span, and the
// two smoothed rows of every image (`smoothed_bytes` each).
std::size_t ScratchBytes(int frequencies, std::size_t smoothed_bytes) {
  const std::size_t f = static_cast<std::size_t>(frequencies);
  return RoundUp(SpanDoubles(f) * sizeof(double)) + RoundUp(f * kSpan) + kAlign + 2 * RoundUp(smoothed_bytes);
}

// Temporal unwrapping and the quality of pixel i of a span, one pixel alone: each frequency's
// fringe order comes from the previous, coarser phase.
void JudgePixel(const Judge& j, const SpanScratch& s, int i, double* absolute, double* quality_out,
                std::uint8_t* mask) {
  const int f = j.frequencies;
  const int last = f - 1;
  double running = s.wrapped[0][i];
  bool valid = running != kInvalidPhase;
  double largest_error = 0;
  // The consistency looks at the unwrapping errors of every frequency but the last.
  for (int k = 1; k < f; ++k) {
    const double wrapped = s.wrapped[k][i];
    if (wrapped == kInvalidPhase) valid = false;
    const double predicted = running * j.fringe[k] / j.fringe[k - 1];
    running = RoundHalfAway(predicted - wrapped) + wrapped;
    if (k < last) largest_error = std::max(largest_error, std::fabs(running - predicted));
  }
  const double consistency = 1.0 - 2.0 * largest_error;
  const double modulation = s.modulation[last][i];
  const double residual = s.residual[i];
  const double fit_quality = residual < modulation ? 1.0 - residual / modulation : 0.0;
  const double t = j.modulation_threshold;
  double uniformity;
  if (!(modulation > t)) {
    uniformity = 0;
  } else if (f == 1) {
    uniformity = std::numeric_limits<double>::infinity();
  } else {
    double smallest = std::numeric_limits<double>::infinity();
    double largest = -std::numeric_limits<double>::infinity();
    uniformity = -1;
    for (int k = 0; k < last; ++k) {
      const double m = s.modulation[k][i];
      if (!(m > t)) {
        uniformity = 0;
        break;
      }
      const double q = m / j.weights[s.exposure_index[k][i]];
      smallest = std::min(smallest, q);
      largest = std::max(largest, q);
    }
    if (uniformity < 0) uniformity = smallest / largest;
  }
  const double quality = std::min(std::min(consistency, fit_quality), uniformity);
  quality_out[i] = quality;
  const double phase = valid ? running : kInvalidPhase;
  const bool trusted = quality > j.quality_threshold && j.low <= phase && phase <= j.high;
  mask[i] = trusted ? 1 : 0;
  absolute[i] = trusted ? phase : kInvalidPhase;
}

#if defined(__SSE2__)
inline __m128d Select(__m128d condition, __m128d yes, __m128d no) {
  return _mm_or_pd(_mm_and_pd(condition, yes), _mm_andnot_pd(condition, no));
}
// _mm_min_pd(a, b) is a < b ? a : b and _mm_max_pd(a, b) is a > b ? a : b, lane by lane, NaNs
// and signed zeros included: the choices below that have these forms use them.

// One step of the temporal unwrapping of JudgePixel for the first `count` (even) pixels of a
// span, two at a time and operation for operation: frequency k from the unwrapped phase of the
// coarser one (its wrapped phase for the first step), keeping the largest error where `kTrack`.
// The fringe-order rounding (RoundHalfAway) goes without a branch: |v| + 0.5 is exactly the
// magnitude of the v + 0.5 or v - 0.5 that it truncates, and its floor is the truncation; the
// sign goes back on by flipping the sign bit, as negation does. Below 2^31 the conversion to
// integers and back is that floor; otherwise, below 2^52, adding and taking away 2^52 rounds to
// an integer at most one too large, and from 2^52 on it is an integer already.
template <bool kFirst, bool kByInverse, bool kTrack>
void UnwrapStep(const Judge& j, const SpanScratch& s, int k, int count) {
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d half = _mm_set1_pd(0.5);
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d shift = _mm_set1_pd(0x1p52);
  const __m128d convertible = _mm_set1_pd(0x1p31);
  const __m128d zero = _mm_setzero_pd();
  const __m128d fringe = _mm_set1_pd(j.fringe[k]);
  const __m128d inverse = _mm_set1_pd(j.inverse[k]);
  const __m128d coarser = _mm_set1_pd(j.fringe[k - 1]);
  // The span's arrays in locals: stores through them cannot change where they point.
  const double* from = kFirst ? s.wrapped[0] : s.running;
  const double* wrapped = s.wrapped[k];
  double* out = s.running;
  double* largest_error = s.largest_error;
  for (int i = 0; i < count; i += 2) {
    const __m128d w = _mm_loadu_pd(wrapped + i);
    const __m128d scaled = _mm_mul_pd(_mm_loadu_pd(from + i), fringe);
    const __m128d predicted = kByInverse ? _mm_mul_pd(scaled, inverse) : _mm_div_pd(scaled, coarser);
    const __m128d v = _mm_sub_pd(predicted, w);
    const __m128d a = _mm_add_pd(_mm_and_pd(v, magnitude), half);
    __m128d order;
    if (_mm_movemask_pd(_mm_cmplt_pd(a, convertible)) == 3) {
      // v is a number here, and its sign bit is that of v < 0 but for v = -0, which comes only
      // from -0 - (+0): the order's sign is lost again when w = +0 is added.
      order = _mm_xor_pd(_mm_cvtepi32_pd(_mm_cvttpd_epi32(a)), _mm_and_pd(v, sign));
    } else {
      const __m128d r = _mm_sub_pd(_mm_add_pd(a, shift), shift);
      const __m128d below = _mm_sub_pd(r, _mm_and_pd(_mm_cmpgt_pd(r, a), one));
      order = _mm_xor_pd(Select(_mm_cmplt_pd(a, shift), below, a), _mm_and_pd(_mm_cmplt_pd(v, zero), sign));
    }
    const __m128d running = _mm_add_pd(order, w);
    _mm_storeu_pd(out + i, running);
    if (kTrack) {
      const __m128d error = _mm_and_pd(_mm_sub_pd(running, predicted), magnitude);
      const __m128d largest = kFirst ? zero : _mm_loadu_pd(largest_error + i);
      _mm_storeu_pd(largest_error + i, _mm_max_pd(error, largest));
    }
  }
}

template <bool kFirst>
void UnwrapStepAs(const Judge& j, const SpanScratch& s, int k, int count, bool track) {
  if (j.by_inverse[k]) {
    if (track)
      UnwrapStep<kFirst, true, true>(j, s, k, count);
    else
      UnwrapStep<kFirst, true, false>(j, s, k, count);
  } else {
    if (track)
      UnwrapStep<kFirst, false, true>(j, s, k, count);
    else
      UnwrapStep<kFirst, false, false>(j, s, k, count);
  }
}

// The temporal unwrapping of the first `count` (even) pixels of a span, one frequency over the
// whole span before the next: each pixel's chain of frequencies is long, and the pixels of one
// pass overlap in the pipeline. With several frequencies, leaves the unwrapped phase and, with
// three or more, the largest unwrapping error of every pixel in the span's room.
void UnwrapPairs(const Judge& j, const SpanScratch& s, int count) {
  const int last = j.frequencies - 1;
  for (int k = 1; k <= last; ++k) {
    if (k == 1)
      UnwrapStepAs<true>(j, s, k, count, k < last);
    else
      UnwrapStepAs<false>(j, s, k, count, k < last);
  }
}

// JudgePixel for the first `count` (even) pixels of a span after UnwrapPairs, two at a time
// and operation for operation, for F frequencies; the compiler keeps the choices of the scalar
// form as branches, so the two lanes are written out. A weak modulation of any coarser
// frequency makes the uniformity 0 whatever the others, so all of them are looked at, without
// the early exit. kWeights: how the coarser modulations are scaled by their exposure weight.
template <int F, Weights kWeights>
void JudgePairs(const Judge& j, const SpanScratch& s, int count, double* absolute, double* quality_out,
                std::uint8_t* mask) {
  constexpr int last = F - 1;
  const __m128d invalid = _mm_set1_pd(kInvalidPhase);
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d two = _mm_set1_pd(2.0);
  const __m128d zero = _mm_setzero_pd();
  const __m128d infinity = _mm_set1_pd(std::numeric_limits<double>::infinity());
  const __m128d negative_infinity = _mm_set1_pd(-std::numeric_limits<double>::infinity());
  const __m128d threshold = _mm_set1_pd(j.modulation_threshold);
  const __m128d quality_threshold = _mm_set1_pd(j.quality_threshold);
  const __m128d low = _mm_set1_pd(j.low);
  const __m128d high = _mm_set1_pd(j.high);
  const __m128d weight_inverse = _mm_set1_pd(j.weight_inverse);
  const __m128d weight = _mm_set1_pd(j.weights[0]);
  const bool single = j.exposures == 1;
  const bool invalid_in_range = j.low <= kInvalidPhase && kInvalidPhase <= j.high;
  const __m128d all_ones = _mm_castsi128_pd(_mm_set1_epi32(-1));
  // The span's arrays in locals: stores through the outputs cannot change where they point.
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

  for (int i = 0; i < count; i += 2) {
    const __m128d running = _mm_loadu_pd(unwrapped + i);
    __m128d valid = _mm_cmpneq_pd(_mm_loadu_pd(wrapped[0] + i), invalid);
    for (int k = 1; k < F; ++k) valid = _mm_and_pd(valid, _mm_cmpneq_pd(_mm_loadu_pd(wrapped[k] + i), invalid));
    const __m128d largest_error = F >= 3 ? _mm_loadu_pd(largest_errors + i) : zero;

    // Where no coarser modulation is weak, every scaled one is a number or an infinity, never
    // NaN (the weights are integers), so the extremes start from the first instead of from the
    // infinities, with the same result; where one is weak, the spread is 0 whatever they are.
    __m128d smallest = infinity;
    __m128d largest = negative_infinity;
    __m128d weak = zero;
    for (int k = 0; k < last; ++k) {
      const __m128d m = _mm_loadu_pd(modulation[k] + i);
      weak = _mm_or_pd(weak, _mm_cmpngt_pd(m, threshold));
      __m128d q;
      if (kWeights == Weights::kUnit) {
        q = m;  // m * 1 is m, bit for bit: the modulation is never a signalling NaN
      } else if (kWeights == Weights::kByInverse) {
        q = _mm_mul_pd(m, weight_inverse);
      } else if (single) {
        q = _mm_div_pd(m, weight);
      } else {
        const std::uint8_t* e = exposure_index[k] + i;
        q = _mm_div_pd(m, _mm_set_pd(j.weights[e[1]], j.weights[e[0]]));
      }
      if (k == 0) {
        smallest = q;
        largest = q;
      } else {
        smallest = _mm_min_pd(q, smallest);
        largest = _mm_max_pd(q, largest);
      }
    }

    const __m128d consistency = _mm_sub_pd(one, _mm_mul_pd(two, largest_error));
    const __m128d modulation_last = _mm_loadu_pd(modulation[last] + i);
    const __m128d residual = _mm_loadu_pd(residuals + i);
    const __m128d fit = _mm_sub_pd(one, _mm_div_pd(residual, modulation_last));
    const __m128d fit_quality = _mm_and_pd(_mm_cmplt_pd(residual, modulation_last), fit);
    const __m128d spread = F == 1 ? infinity : _mm_andnot_pd(weak, _mm_div_pd(smallest, largest));
    const __m128d uniformity = _mm_and_pd(_mm_cmpgt_pd(modulation_last, threshold), spread);
    const __m128d lower = _mm_min_pd(fit_quality, consistency);
    const __m128d quality = _mm_min_pd(uniformity, lower);
    _mm_storeu_pd(quality_out + i, quality);
    // The phase of a pixel is kInvalidPhase where one of its wrapped phases is; whether that is
    // within the borders is the same for every pixel.
    const __m128d in_range = _mm_and_pd(_mm_cmple_pd(low, running), _mm_cmple_pd(running, high));
    const __m128d passes = _mm_cmpgt_pd(quality, quality_threshold);
    __m128d trusted;
    __m128d kept;
    if (invalid_in_range) {
      trusted = _mm_and_pd(passes, _mm_or_pd(_mm_and_pd(valid, in_range), _mm_andnot_pd(valid, all_ones)));
      kept = _mm_and_pd(trusted, valid);
    } else {
      trusted = _mm_and_pd(passes, _mm_and_pd(valid, in_range));
      kept = trusted;
    }
    _mm_storeu_pd(absolute + i, Select(kept, running, invalid));
    // Both mask bytes in one store.
    static const std::uint8_t kMaskPairs[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    std::memcpy(mask + i, kMaskPairs[_mm_movemask_pd(trusted)], 2);
  }
}

template <int F>
void JudgePairsAs(const Judge& j, const SpanScratch& s, int count, double* absolute, double* quality_out,
                  std::uint8_t* mask) {
  switch (WeightsOf(j)) {
    case Weights::kUnit:
      JudgePairs<F, Weights::kUnit>(j, s, count, absolute, quality_out, mask);
      break;
    case Weights::kByInverse:
      JudgePairs<F, Weights::kByInverse>(j, s, count, absolute, quality_out, mask);
      break;
    case Weights::kDivided:
      JudgePairs<F, Weights::kDivided>(j, s, count, absolute, quality_out, mask);
      break;
  }
}

// The span's room from pixel `first` on, for the kernels that start at a span's first pixel.
SpanScratch From(const SpanScratch& s, int first) {
  SpanScratch t = s;
  for (int k = 0; k < kMaxFrequencies; ++k) {
    if (t.wrapped[k] != nullptr) t.wrapped[k] += first;
    if (t.modulation[k] != nullptr) t.modulation[k] += first;
    if (t.exposure_index[k] != nullptr) t.exposure_index[k] += first;
  }
  t.residual += first;
  t.running += first;
  t.largest_error += first;
  return t;
}
#endif

// Unwraps and judges the `count` pixels of a span: four at a time where the processor has wide
// lanes, the rest two at a time, and a last odd one alone.
void UnwrapAndJudge(const Judge& j, const SpanScratch& s, int count, double* absolute, double* quality_out,
                    std::uint8_t* mask) {
  int i = 0;
#if defined(__SSE2__)
  if (UseWideLanes()) {
    i = count / 4 * 4;
    fringe::UnwrapAndJudgeQuads(j, s, i, absolute, quality_out, mask);
  }
  const int pairs = count / 2 * 2 - i;
  if (pairs > 0) {
    const SpanScratch rest = i == 0 ? s : From(s, i);
    UnwrapPairs(j, rest, pairs);
    switch (j.frequencies) {
      case 1:
        JudgePairsAs<1>(j, rest, pairs, absolute + i, quality_out + i, mask + i);
        break;
      case 2:
        JudgePairsAs<2>(j, rest, pairs, absolute + i, quality_out + i, mask + i);
        break;
      case 3:
        JudgePairsAs<3>(j, rest, pairs, absolute + i, quality_out + i, mask + i);
        break;
      case 4:
        JudgePairsAs<4>(j, rest, pairs, absolute + i, quality_out + i, mask + i);
        break;
      default:
        JudgePairsAs<kMaxFrequencies>(j, rest, pairs, absolute + i, quality_out + i, mask + i);
        break;
    }
    i += pairs;
  }
#endif
  for (; i < count; ++i) JudgePixel(j, s, i, absolute, quality_out, mask);
}

SpanScratch ScratchAt(unsigned char* at, int f, std::size_t smoothed_bytes) {
  SpanScratch s{};
  double* d = reinterpret_cast<double*>(at);
  for (int k = 0; k < f; ++k) {
    s.wrapped[k] = d;
    s.modulation[k] = d + kSpan;
    d += 2 * kSpan;
  }
  s.residual = d;
  s.running = d + kSpan;
  s.largest_error = d + 2 * kSpan;
  std::uint8_t* bytes = at + RoundUp(SpanDoubles(static_cast<std::size_t>(f)) * sizeof(double));
  for (int k = 0; k < f; ++k) s.exposure_index[k] = bytes + static_cast<std::size_t>(k) * kSpan;
  std::uint8_t* after = bytes + RoundUp(static_cast<std::size_t>(f) * kSpan);
  s.kept_row = reinterpret_cast<int*>(after);
  s.smoothed[0] = after + kAlign;
  s.smoothed[1] = s.smoothed[0] + RoundUp(smoothed_bytes);
  return s;
}

}  // namespace

void SinusoidalFringeAnalyser::Decode(const std::uint8_t* images, const int& width, const int& height) {
  DecodeRows(images, width, height, nullptr, nullptr);
}

void SinusoidalFringeAnalyser::DecodeRows(const std::uint8_t* images, int width, int height, RowDone row_done,
                                          void* user_data) {
  DecodeAll(images, width, height, row_done, nullptr, user_data);
}

void SinusoidalFringeAnalyser::DecodeSpans(const std::uint8_t* images, int width, int height, SpanDone span_done,
                                           void* user_data) {
  DecodeAll(images, width, height, nullptr, span_done, user_data);
}

void SinusoidalFringeAnalyser::DecodeAll(const std::uint8_t* images, int width, int height, RowDone row_done,
                                         SpanDone span_done, void* user_data) {
  const int frequencies = params.num_frequencies;
  // The settings record holds five frequencies; more would read past it.
  if (frequencies < 1 || frequencies > kMaxFrequencies) throw std::range_error("frequency count out of range");
  if (frequencies > 1 && params.fringes[0] != 1) throw std::invalid_argument("phase_shift_step not handled!!!");
  active_ = params;
  images_ = images;
  if (width < 1 || height < 1) return;

  const int total_steps = SumOfSteps(active_);
  // The decoder keeps the settings of the last frequency, as if it had decoded them all in turn.
  PhaseShiftParams& dp = decoder_.params;
  dp.exposure_count = active_.exposure_count;
  dp.smooth_images = active_.smooth_images;
  dp.smoothing_kind = active_.smoothing_kind;
  dp.spare0 = active_.spare0;
  dp.spare1 = active_.spare1;
  dp.group_stride = active_.images_per_group >= 1 ? active_.images_per_group : total_steps;
  dp.modulation_threshold = active_.modulation_threshold;
  for (int i = 0; i < frequencies; ++i) {
    dp.compute_residual = i + 1 == frequencies;
    dp.steps = active_.steps[i];
    PhaseShiftDecoder::CheckParams(dp);
  }

  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const std::size_t w = static_cast<std::size_t>(width);
  smooth_ = active_.smooth_images && active_.smoothing_kind == 0;
  total_steps_ = total_steps;
  const std::size_t smoothed_bytes =
      smooth_ ? static_cast<std::size_t>(active_.exposure_count) * static_cast<std::size_t>(total_steps) * w : 0;
  const std::size_t scratch_bytes = ScratchBytes(frequencies, smoothed_bytes);
  const std::size_t threads = static_cast<std::size_t>(std::max(1, omp_get_max_threads()));
  // Doubles first, bytes after, so every region stays aligned.
  const std::size_t outputs = RoundUp(16 * n + n);
  const std::size_t needed = outputs + threads * scratch_bytes;
  if (block_.empty() || width != width_ || height != height_ || frequencies != block_frequencies_ ||
      total_steps != block_steps_ || block_.size() < needed) {
    if (!block_.Allocate(needed)) {
      width_ = height_ = block_frequencies_ = block_steps_ = 0;
      absolute_ = quality_ = nullptr;
      mask_ = nullptr;
      throw std::length_error("buffer size too big, malloc failed");
    }
    AdviseHugePages(block_.data(), block_.size());
    width_ = width;
    height_ = height;
    block_frequencies_ = frequencies;
    block_steps_ = total_steps;
  }
  n_ = n;
  absolute_ = reinterpret_cast<double*>(block_.data());
  quality_ = absolute_ + n;
  mask_ = reinterpret_cast<std::uint8_t*>(quality_ + n);
  // The block keeps its own room for the phases either way, untouched while a plane is given.
  if (phase_output_ != nullptr) absolute_ = phase_output_;
  scratch_ = block_.data() + outputs;
  scratch_bytes_ = scratch_bytes;
  smoothed_bytes_ = smoothed_bytes;

#pragma omp parallel
  {
    const int thread = omp_get_thread_num();
    // No smoothed row is kept from an earlier decode: the images are new.
    *ScratchAt(scratch_ + static_cast<std::size_t>(thread) * scratch_bytes_, frequencies, smoothed_bytes).kept_row = -1;
#pragma omp for schedule(static)
    for (int r = 0; r < height; ++r) {
      DecodeRow(r, thread, span_done, user_data);
      if (row_done != nullptr) row_done(r, user_data);
    }
  }
}

void SinusoidalFringeAnalyser::DecodeRow(int r, int thread, SpanDone span_done, void* user_data) {
  const int f = active_.num_frequencies;
  const SpanScratch scratch =
      ScratchAt(scratch_ + static_cast<std::size_t>(thread) * scratch_bytes_, f, smoothed_bytes_);
  const int width = width_;
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t n = n_;
  const PhaseShiftParams& dp = decoder_.params;
  const std::size_t group_stride = static_cast<std::size_t>(dp.group_stride);
  const std::size_t total_steps = static_cast<std::size_t>(total_steps_);

  PhaseShiftSpan span;
  const std::uint8_t* samples;
  if (smooth_) {
    // A thread's rows are one contiguous block, in order: smoothing two rows at a time shares the
    // rows they both read, and the second waits for the thread's next row.
    if (*scratch.kept_row == r) {
      samples = scratch.smoothed[1];
      *scratch.kept_row = -1;
    } else {
      const bool two = r + 1 < height_;
      for (int g = 0; g < dp.exposure_count; ++g)
        for (std::size_t k = 0; k < total_steps; ++k) {
          const std::uint8_t* image = images_ + (static_cast<std::size_t>(g) * group_stride + k) * n;
          const std::size_t at = (static_cast<std::size_t>(g) * total_steps + k) * w;
          if (two)
            BoxSmoothRows(image, width, height_, r, scratch.smoothed[0] + at, scratch.smoothed[1] + at);
          else
            BoxSmoothRow(image, width, height_, r, scratch.smoothed[0] + at);
        }
      *scratch.kept_row = two ? r + 1 : -1;
      samples = scratch.smoothed[0];
    }
    span.stride = w;
    span.group_images = total_steps;
  } else {
    samples = images_ + static_cast<std::size_t>(r) * w;
    span.stride = n;
    span.group_images = group_stride;
  }

  const Judge j = MakeJudge(active_);

  PhaseShiftParams settings = dp;
  const std::size_t row = static_cast<std::size_t>(r) * w;
  for (int start = 0; start < width; start += kSpan) {
    span.count = std::min(kSpan, width - start);
    std::size_t first_image = 0;
    for (int k = 0; k < f; ++k) {
      settings.steps = active_.steps[k];
      span.samples = samples + first_image * span.stride + static_cast<std::size_t>(start);
      decoder_.DecodeSpan(settings, span, scratch.modulation[k], k + 1 == f ? scratch.residual : nullptr,
                          scratch.exposure_index[k], scratch.wrapped[k]);
      first_image += static_cast<std::size_t>(active_.steps[k]);
    }
    const std::size_t at = row + static_cast<std::size_t>(start);
    UnwrapAndJudge(j, scratch, span.count, absolute_ + at, quality_ + at, mask_ + at);
    if (span_done != nullptr) span_done(r, start, span.count, absolute_ + at, user_data);
  }
}

void SinusoidalFringeAnalyser::SetPhaseOutput(double* plane) {
  if (phase_output_ != nullptr && absolute_ == phase_output_ && plane != phase_output_) absolute_ = nullptr;
  phase_output_ = plane;
}

double* SinusoidalFringeAnalyser::GetMaskedPhaseMap() {
  const std::uint8_t* mask = GetMask();
  if (absolute_ != nullptr && mask != nullptr) MaskPhaseMap(absolute_, mask, n_);
  return absolute_;
}

}  // namespace Zelk
