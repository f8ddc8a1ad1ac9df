#include "reconstruction/sinusoidal_fringe_analyser.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "reconstruction/box_smooth.h"
#include "reconstruction/rounding.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Zelk {
namespace {

constexpr double kMinModulation = 1e-6;
// Pixels of a row decoded together: every frequency's planes of one span stay in the first-level
// cache until the span is unwrapped and judged.
constexpr int kSpan = 256;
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

// One temporal unwrapping step of a span: the fringe order of `wrapped` comes from the coarser
// phase in `running`, predicted = running * up / down; `largest_error` collects |next - predicted|
// when it is not null. Rounding is RoundHalfAway, in two lanes without a branch: |v| + 0.5 is
// exactly the magnitude of the v + 0.5 or v - 0.5 that RoundHalfAway truncates; below 2^52,
// adding and taking away 2^52 rounds it to an integer at most one too large, and from 2^52 on it
// is an integer already. The sign goes back on by flipping the sign bit, as negation does.
void UnwrapStep(const double* wrapped, double up, double down, int count, double* running, std::uint64_t* valid,
                double* largest_error) {
  int i = 0;
#if defined(__SSE2__)
  const __m128d invalid = _mm_set1_pd(kInvalidPhase);
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d half = _mm_set1_pd(0.5);
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d shift = _mm_set1_pd(0x1p52);
  const __m128d zero = _mm_setzero_pd();
  const __m128d up2 = _mm_set1_pd(up);
  const __m128d down2 = _mm_set1_pd(down);
  double inverse = 0;
  const bool by_inverse = ExactInverse(down, &inverse);
  const __m128d inverse2 = _mm_set1_pd(inverse);
  for (; i + 2 <= count; i += 2) {
    const __m128d w = _mm_loadu_pd(wrapped + i);
    __m128i* valid_at = reinterpret_cast<__m128i*>(valid + i);
    const __m128d still = _mm_andnot_pd(_mm_cmpeq_pd(w, invalid), _mm_castsi128_pd(_mm_loadu_si128(valid_at)));
    _mm_storeu_si128(valid_at, _mm_castpd_si128(still));
    const __m128d scaled = _mm_mul_pd(_mm_loadu_pd(running + i), up2);
    const __m128d predicted = by_inverse ? _mm_mul_pd(scaled, inverse2) : _mm_div_pd(scaled, down2);
    const __m128d v = _mm_sub_pd(predicted, w);
    const __m128d a = _mm_add_pd(_mm_and_pd(v, magnitude), half);
    const __m128d r = _mm_sub_pd(_mm_add_pd(a, shift), shift);
    const __m128d below = _mm_sub_pd(r, _mm_and_pd(_mm_cmpgt_pd(r, a), one));
    const __m128d small = _mm_cmplt_pd(a, shift);
    const __m128d t = _mm_or_pd(_mm_and_pd(small, below), _mm_andnot_pd(small, a));
    const __m128d order = _mm_xor_pd(t, _mm_and_pd(_mm_cmplt_pd(v, zero), sign));
    const __m128d next = _mm_add_pd(order, w);
    _mm_storeu_pd(running + i, next);
    if (largest_error != nullptr) {
      const __m128d error = _mm_and_pd(_mm_sub_pd(next, predicted), magnitude);
      const __m128d largest = _mm_loadu_pd(largest_error + i);
      const __m128d grows = _mm_cmplt_pd(largest, error);
      _mm_storeu_pd(largest_error + i, _mm_or_pd(_mm_and_pd(grows, error), _mm_andnot_pd(grows, largest)));
    }
  }
#endif
  for (; i < count; ++i) {
    if (wrapped[i] == kInvalidPhase) valid[i] = 0;
    const double predicted = running[i] * up / down;
    running[i] = RoundHalfAway(predicted - wrapped[i]) + wrapped[i];
    if (largest_error != nullptr) largest_error[i] = std::max(largest_error[i], std::fabs(running[i] - predicted));
  }
}

// Settings of the unwrapping and judging of a span, as doubles once.
struct Judge {
  int frequencies;
  int exposures;
  double fringe[kMaxFrequencies];
  double weights[3];
  double modulation_threshold;
  double quality_threshold;
  double low;
  double high;
};

// One thread's room for a span of a row.
struct SpanScratch {
  double* wrapped[kMaxFrequencies];
  double* modulation[kMaxFrequencies];
  std::uint8_t* exposure_index[kMaxFrequencies];
  double* residual;
  double* running;
  double* largest_error;
  double* smallest_ratio;
  double* largest_ratio;
  std::uint64_t* valid;
  std::uint64_t* weak;
  std::uint8_t* smoothed;  // the row of every image of every exposure group
};

// Bytes of one thread's scratch: 2F + 5 double arrays and two 64-bit arrays of a span, F byte
// arrays, and the smoothed row of every image.
std::size_t ScratchBytes(int frequencies, std::size_t smoothed_bytes) {
  const std::size_t f = static_cast<std::size_t>(frequencies);
  return RoundUp((2 * f + 7) * kSpan * sizeof(double)) + RoundUp(f * kSpan) + RoundUp(smoothed_bytes);
}

// Temporal unwrapping and the quality of `count` pixels: each frequency's fringe order comes from
// the previous, coarser phase, frequency after frequency over the whole span so that every loop
// vectorises. Per pixel the arithmetic is that of one pixel at a time.
void UnwrapAndJudge(const Judge& j, const SpanScratch& s, int count, double* absolute, double* quality_out,
                    std::uint8_t* mask) {
  const int f = j.frequencies;
  const int last = f - 1;
  double* running = s.running;
  double* largest_error = s.largest_error;
  std::uint64_t* valid = s.valid;
  {
    const double* w0 = s.wrapped[0];
    for (int i = 0; i < count; ++i) {
      running[i] = w0[i];
      valid[i] = w0[i] != kInvalidPhase ? ~std::uint64_t{0} : 0;
      largest_error[i] = 0;
    }
  }
  // The consistency looks at the unwrapping errors of every frequency but the last.
  for (int k = 1; k < f; ++k)
    UnwrapStep(s.wrapped[k], j.fringe[k], j.fringe[k - 1], count, running, valid, k < last ? largest_error : nullptr);

  // The uniformity of the modulations (per exposure weight) of every frequency but the last; a
  // weak one makes it 0 whatever the others.
  double* smallest = s.smallest_ratio;
  double* largest = s.largest_ratio;
  std::uint64_t* weak = s.weak;
  const double t = j.modulation_threshold;
#pragma omp simd
  for (int i = 0; i < count; ++i) {
    smallest[i] = std::numeric_limits<double>::infinity();
    largest[i] = -std::numeric_limits<double>::infinity();
    weak[i] = 0;
  }
  for (int k = 0; k < last; ++k) {
    const double* m = s.modulation[k];
    if (j.exposures == 1) {
      const double weight = j.weights[0];
      double inverse = 0;
      if (ExactInverse(weight, &inverse)) {
#pragma omp simd
        for (int i = 0; i < count; ++i) {
          weak[i] = m[i] > t ? weak[i] : ~std::uint64_t{0};
          const double q = m[i] * inverse;
          smallest[i] = q < smallest[i] ? q : smallest[i];
          largest[i] = largest[i] < q ? q : largest[i];
        }
      } else {
#pragma omp simd
        for (int i = 0; i < count; ++i) {
          weak[i] = m[i] > t ? weak[i] : ~std::uint64_t{0};
          const double q = m[i] / weight;
          smallest[i] = q < smallest[i] ? q : smallest[i];
          largest[i] = largest[i] < q ? q : largest[i];
        }
      }
    } else {
      const std::uint8_t* e = s.exposure_index[k];
#pragma omp simd
      for (int i = 0; i < count; ++i) {
        weak[i] = m[i] > t ? weak[i] : ~std::uint64_t{0};
        const double q = m[i] / j.weights[e[i]];
        smallest[i] = q < smallest[i] ? q : smallest[i];
        largest[i] = largest[i] < q ? q : largest[i];
      }
    }
  }

  // The quality and the trust of every pixel. The compiler keeps the choices below as branches
  // (it does not move a division or a load out of one), so two lanes are written out.
  const double* modulations = s.modulation[last];
  const double* residuals = s.residual;
  const bool single = f == 1;
  const double infinity = std::numeric_limits<double>::infinity();
  int i = 0;
#if defined(__SSE2__)
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d two = _mm_set1_pd(2.0);
  const __m128d threshold = _mm_set1_pd(t);
  const __m128d trust = _mm_set1_pd(j.quality_threshold);
  const __m128d low = _mm_set1_pd(j.low);
  const __m128d high = _mm_set1_pd(j.high);
  const __m128d invalid = _mm_set1_pd(kInvalidPhase);
  const __m128d unbounded = _mm_set1_pd(infinity);
  for (; i + 2 <= count; i += 2) {
    const __m128d consistency = _mm_sub_pd(one, _mm_mul_pd(two, _mm_loadu_pd(largest_error + i)));
    const __m128d modulation = _mm_loadu_pd(modulations + i);
    const __m128d residual = _mm_loadu_pd(residuals + i);
    const __m128d fit = _mm_sub_pd(one, _mm_div_pd(residual, modulation));
    const __m128d fit_quality = _mm_and_pd(_mm_cmplt_pd(residual, modulation), fit);
    __m128d spread = unbounded;
    if (!single) {
      const __m128d ratio = _mm_div_pd(_mm_loadu_pd(smallest + i), _mm_loadu_pd(largest + i));
      const __m128d weak_lanes = _mm_castsi128_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(weak + i)));
      spread = _mm_andnot_pd(weak_lanes, ratio);
    }
    const __m128d uniformity = _mm_and_pd(_mm_cmpgt_pd(modulation, threshold), spread);
    const __m128d fit_lower = _mm_cmplt_pd(fit_quality, consistency);
    const __m128d lower = _mm_or_pd(_mm_and_pd(fit_lower, fit_quality), _mm_andnot_pd(fit_lower, consistency));
    const __m128d uniformity_lower = _mm_cmplt_pd(uniformity, lower);
    const __m128d quality = _mm_or_pd(_mm_and_pd(uniformity_lower, uniformity), _mm_andnot_pd(uniformity_lower, lower));
    _mm_storeu_pd(quality_out + i, quality);
    const __m128d valid_lanes = _mm_castsi128_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(valid + i)));
    const __m128d phase =
        _mm_or_pd(_mm_and_pd(valid_lanes, _mm_loadu_pd(running + i)), _mm_andnot_pd(valid_lanes, invalid));
    const __m128d trusted =
        _mm_and_pd(_mm_and_pd(_mm_cmpgt_pd(quality, trust), _mm_cmple_pd(low, phase)), _mm_cmple_pd(phase, high));
    _mm_storeu_pd(absolute + i, _mm_or_pd(_mm_and_pd(trusted, phase), _mm_andnot_pd(trusted, invalid)));
    const int lanes = _mm_movemask_pd(trusted);
    mask[i] = static_cast<std::uint8_t>(lanes & 1);
    mask[i + 1] = static_cast<std::uint8_t>(lanes >> 1);
  }
#endif
  for (; i < count; ++i) {
    const double consistency = 1.0 - 2.0 * largest_error[i];
    const double modulation = modulations[i];
    const double residual = residuals[i];
    const double fit_quality = residual < modulation ? 1.0 - residual / modulation : 0.0;
    const double spread = single ? infinity : (weak[i] != 0 ? 0.0 : smallest[i] / largest[i]);
    const double uniformity = modulation > t ? spread : 0.0;
    const double quality = std::min(std::min(consistency, fit_quality), uniformity);
    quality_out[i] = quality;
    const double phase = valid[i] != 0 ? running[i] : kInvalidPhase;
    const bool trusted = quality > j.quality_threshold && j.low <= phase && phase <= j.high;
    mask[i] = trusted ? 1 : 0;
    absolute[i] = trusted ? phase : kInvalidPhase;
  }
}

SpanScratch ScratchAt(unsigned char* at, int f) {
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
  s.smallest_ratio = d + 3 * kSpan;
  s.largest_ratio = d + 4 * kSpan;
  s.valid = reinterpret_cast<std::uint64_t*>(d + 5 * kSpan);
  s.weak = reinterpret_cast<std::uint64_t*>(d + 6 * kSpan);
  std::uint8_t* bytes = at + RoundUp((2 * static_cast<std::size_t>(f) + 7) * kSpan * sizeof(double));
  for (int k = 0; k < f; ++k) s.exposure_index[k] = bytes + static_cast<std::size_t>(k) * kSpan;
  s.smoothed = bytes + RoundUp(static_cast<std::size_t>(f) * kSpan);
  return s;
}

}  // namespace

void SinusoidalFringeAnalyser::Decode(const std::uint8_t* images, const int& width, const int& height) {
  DecodeRows(images, width, height, nullptr, nullptr);
}

void SinusoidalFringeAnalyser::DecodeRows(const std::uint8_t* images, int width, int height, RowDone row_done,
                                          void* user_data) {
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
    width_ = width;
    height_ = height;
    block_frequencies_ = frequencies;
    block_steps_ = total_steps;
  }
  n_ = n;
  absolute_ = reinterpret_cast<double*>(block_.data());
  quality_ = absolute_ + n;
  mask_ = reinterpret_cast<std::uint8_t*>(quality_ + n);
  scratch_ = block_.data() + outputs;
  scratch_bytes_ = scratch_bytes;

#pragma omp parallel
  {
    const int thread = omp_get_thread_num();
#pragma omp for schedule(static)
    for (int r = 0; r < height; ++r) {
      DecodeRow(r, thread);
      if (row_done != nullptr) row_done(r, user_data);
    }
  }
}

void SinusoidalFringeAnalyser::DecodeRow(int r, int thread) {
  const int f = active_.num_frequencies;
  const SpanScratch scratch = ScratchAt(scratch_ + static_cast<std::size_t>(thread) * scratch_bytes_, f);
  const int width = width_;
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t n = n_;
  const PhaseShiftParams& dp = decoder_.params;
  const std::size_t group_stride = static_cast<std::size_t>(dp.group_stride);
  const std::size_t total_steps = static_cast<std::size_t>(total_steps_);

  PhaseShiftSpan span;
  const std::uint8_t* samples;
  if (smooth_) {
    for (int g = 0; g < dp.exposure_count; ++g)
      for (std::size_t k = 0; k < total_steps; ++k)
        BoxSmoothRow(images_ + (static_cast<std::size_t>(g) * group_stride + k) * n, width, height_, r,
                     scratch.smoothed + (static_cast<std::size_t>(g) * total_steps + k) * w);
    samples = scratch.smoothed;
    span.stride = w;
    span.group_images = total_steps;
  } else {
    samples = images_ + static_cast<std::size_t>(r) * w;
    span.stride = n;
    span.group_images = group_stride;
  }

  Judge j{};
  j.frequencies = f;
  j.exposures = dp.exposure_count;
  for (int k = 0; k < f; ++k) j.fringe[k] = active_.fringes[k];
  for (int e = 0; e < 3; ++e) j.weights[e] = active_.exposure_weights[e];
  j.modulation_threshold = active_.modulation_threshold > 0 ? active_.modulation_threshold : kMinModulation;
  j.quality_threshold = active_.quality_threshold;
  const double last_fringes = active_.fringes[f - 1];
  j.low = active_.border_fraction * last_fringes;
  j.high = (1.0 - active_.border_fraction) * last_fringes;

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
  }
}

double* SinusoidalFringeAnalyser::GetMaskedPhaseMap() {
  const std::uint8_t* mask = GetMask();
  if (absolute_ != nullptr && mask != nullptr) MaskPhaseMap(absolute_, mask, n_);
  return absolute_;
}

}  // namespace Zelk
