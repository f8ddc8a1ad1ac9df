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
#include "reconstruction/narrow_lanes.h"
#include "reconstruction/rounding.h"
#include "reconstruction/sinusoidal_fringe_wide.h"
#include "reconstruction/wide_lanes.h"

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
using Lanes = NarrowLanes;

// The fringe order of v (RoundHalfAway of JudgePixel) without a branch: a = |v| + 0.5 is exactly
// the magnitude of the v + 0.5 or v - 0.5 that it truncates, and its floor is the truncation; the
// sign goes back on by flipping the sign bit, as negation does. Below 2^31 the conversion to
// integers and back is that floor; otherwise, below 2^52, adding and taking away 2^52 rounds to an
// integer at most one too large, and from 2^52 on it is an integer already.
inline __m128d FringeOrder(__m128d v) {
  const __m128d magnitude = Lanes::Bits(0x7fffffffffffffffULL);
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d shift = _mm_set1_pd(0x1p52);
  const __m128d a = _mm_add_pd(_mm_and_pd(v, magnitude), _mm_set1_pd(0.5));
  if (_mm_movemask_pd(_mm_cmplt_pd(a, _mm_set1_pd(0x1p31))) == 3) {
    // v is a number here, and its sign bit is that of v < 0 but for v = -0, which comes only
    // from -0 - (+0): the order's sign is lost again when w = +0 is added.
    return _mm_xor_pd(_mm_cvtepi32_pd(_mm_cvttpd_epi32(a)), _mm_and_pd(v, sign));
  }
  const __m128d r = _mm_sub_pd(_mm_add_pd(a, shift), shift);
  const __m128d below = _mm_sub_pd(r, _mm_and_pd(_mm_cmpgt_pd(r, a), _mm_set1_pd(1.0)));
  return _mm_xor_pd(Lanes::Select(_mm_cmplt_pd(a, shift), below, a),
                    _mm_and_pd(_mm_cmplt_pd(v, _mm_setzero_pd()), sign));
}

#include "reconstruction/sinusoidal_fringe_lanes.inc"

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
    UnwrapAndJudgeInLanes(j, i == 0 ? s : From(s, i), pairs, absolute + i, quality_out + i, mask + i);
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
