#include "reconstruction/sinusoidal_fringe_analyser.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "reconstruction/rounding.h"

namespace Zelk {
namespace {

constexpr double kMinModulation = 1e-6;

int SumOfSteps(const SinusoidalAnalyserParams& p) {
  int sum = 0;
  for (int i = 0; i < p.num_frequencies; ++i) sum += p.steps[i];
  return sum;
}

}  // namespace

void SinusoidalFringeAnalyser::LayOut(std::size_t n) {
  const std::size_t f = static_cast<std::size_t>(active_.num_frequencies);
  double* d = reinterpret_cast<double*>(block_.data());
  wrapped_ = d;
  absolute_ = wrapped_ + f * n;
  modulation_ = absolute_ + n;
  residual_ = modulation_ + f * n;
  quality_ = residual_ + f * n;
  mask_ = reinterpret_cast<std::uint8_t*>(quality_ + n);
  exposure_index_ = mask_ + n;
}

void SinusoidalFringeAnalyser::Decode(const std::uint8_t* images, const int& width, const int& height) {
  const int frequencies = params.num_frequencies;
  // The settings record holds five frequencies; more would read past it.
  if (frequencies < 1 || frequencies > kMaxFrequencies) throw std::range_error("frequency count out of range");
  if (frequencies > 1 && params.fringes[0] != 1) throw std::invalid_argument("phase_shift_step not handled!!!");
  active_ = params;
  images_ = images;
  if (width < 1 || height < 1) return;

  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const std::size_t f = static_cast<std::size_t>(frequencies);
  const int total_steps = SumOfSteps(active_);
  if (block_.empty() || width != width_ || height != height_ || frequencies != block_frequencies_ ||
      total_steps != block_steps_) {
    // Doubles first, bytes last, so every region stays aligned.
    if (!block_.Allocate(25 * f * n + 17 * n)) {
      width_ = height_ = block_frequencies_ = block_steps_ = 0;
      wrapped_ = absolute_ = quality_ = nullptr;
      mask_ = nullptr;
      throw std::length_error("buffer size too big, malloc failed");
    }
    width_ = width;
    height_ = height;
    block_frequencies_ = frequencies;
    block_steps_ = total_steps;
  }
  n_ = n;
  LayOut(n);

  PhaseShiftParams& dp = decoder_.params;
  dp.exposure_count = active_.exposure_count;
  dp.smooth_images = active_.smooth_images;
  dp.smoothing_kind = active_.smoothing_kind;
  dp.spare0 = active_.spare0;
  dp.spare1 = active_.spare1;
  dp.group_stride = active_.images_per_group >= 1 ? active_.images_per_group : total_steps;
  std::size_t first_image = 0;
  for (std::size_t i = 0; i < f; ++i) {
    dp.modulation_threshold = active_.modulation_threshold;
    dp.compute_residual = i + 1 == f;
    dp.steps = active_.steps[i];
    decoder_.Decode(images + first_image * n, width, height, modulation_ + i * n, nullptr, residual_ + i * n,
                    exposure_index_ + i * n, wrapped_ + i * n);
    first_image += static_cast<std::size_t>(active_.steps[i]);
  }

  const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(n);
  const int* fringes = active_.fringes;
  const std::size_t last = f - 1;
  const double t = active_.modulation_threshold > 0 ? active_.modulation_threshold : kMinModulation;
  const double quality_threshold = active_.quality_threshold;
  const double last_fringes = fringes[last];
  const double low = active_.border_fraction * last_fringes;
  const double high = (1.0 - active_.border_fraction) * last_fringes;
  // The integer settings as doubles once, not in every pixel.
  double fringe[kMaxFrequencies];
  for (std::size_t k = 0; k < f; ++k) fringe[k] = fringes[k];
  double weights[3];
  for (int e = 0; e < 3; ++e) {
    weights[e] = active_.exposure_weights[e];
  }
  // Unwrapping and judging in one pass, so each pixel's planes are read once.
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t p = 0; p < count; ++p) {
    // Temporal unwrapping: each frequency's fringe order comes from the previous, coarser phase.
    // The consistency looks at the unwrapping errors of every frequency but the last.
    double running = wrapped_[p];
    bool valid = running != kInvalidPhase;
    double largest_error = 0;
    for (std::size_t k = 1; k < f; ++k) {
      const double wrapped = wrapped_[k * n + p];
      if (wrapped == kInvalidPhase) valid = false;
      const double predicted = running * fringe[k] / fringe[k - 1];
      running = RoundHalfAway(predicted - wrapped) + wrapped;
      if (k < last) largest_error = std::max(largest_error, std::fabs(running - predicted));
    }
    const double consistency = 1.0 - 2.0 * largest_error;

    const double modulation = modulation_[last * n + p];
    const double residual = residual_[last * n + p];
    const double fit_quality = residual < modulation ? 1.0 - residual / modulation : 0.0;

    double uniformity;
    if (!(modulation > t)) {
      uniformity = 0;
    } else if (f == 1) {
      uniformity = std::numeric_limits<double>::infinity();
    } else {
      double smallest = std::numeric_limits<double>::infinity();
      double largest = -std::numeric_limits<double>::infinity();
      uniformity = -1;
      for (std::size_t k = 0; k < last; ++k) {
        const double m = modulation_[k * n + p];
        if (!(m > t)) {
          uniformity = 0;
          break;
        }
        const double q = m / weights[exposure_index_[k * n + p]];
        smallest = std::min(smallest, q);
        largest = std::max(largest, q);
      }
      if (uniformity < 0) uniformity = smallest / largest;
    }

    const double quality = std::min(std::min(consistency, fit_quality), uniformity);
    quality_[p] = quality;
    const double phase = valid ? running : kInvalidPhase;
    const bool trusted = quality > quality_threshold && low <= phase && phase <= high;
    mask_[p] = trusted ? 1 : 0;
    absolute_[p] = trusted ? phase : kInvalidPhase;
  }
}

double* SinusoidalFringeAnalyser::GetMaskedPhaseMap() {
  const std::uint8_t* mask = GetMask();
  if (absolute_ != nullptr && mask != nullptr) MaskPhaseMap(absolute_, mask, n_);
  return absolute_;
}

}  // namespace Zelk
