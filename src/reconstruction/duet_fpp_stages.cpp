// The stage-wise road of the Duet context: one camera's planar stack in, its absolute phase out,
// from the context's signed arctangent tables and the per-pixel stages the Solo road uses.

#include <cstddef>

#include "foundation/log.h"
#include "reconstruction/duet_fpp.h"
#include "reconstruction/phase_shift_decoder.h"
#include "reconstruction/sinusoidal_fringe_analyser.h"
#include "reconstruction/stage_phase.h"
#include "reconstruction/work_block.h"

namespace Zelk {
namespace {

// The Gray-code orders live in byte planes: 8 bits give orders up to 128.
constexpr int kMaxStageGrayBits = 8;

// The residual test of a pattern's last frequency: off for level 0, tighter as the level rises.
double ResidualRatio(int level) {
  if (level <= 0) return 0.0;
  return level >= 10 ? 0.005 : (10 - level) * 0.01;
}

}  // namespace

bool DuetFpp::StagePatternFits(const PatternParams& pattern) const {
  // The stack is the caller's, like ComputePointMap's: it must hold the pattern. What the stages
  // check is that the pattern has a form they can decode into the context's planes.
  bool fits = tables_ != nullptr && pixel_count > 0 && pattern.num_frequencies >= 1 &&
              pattern.num_frequencies <= kMaxFrequencies;
  for (int i = 0; fits && i < pattern.num_frequencies; ++i) fits = pattern.steps[i] >= 1;
  if (!fits)
    ZELK_LOG_ERROR("RStatus_InvalidArgs: a pattern of {} frequencies on a context of {} pixels",
                   pattern.num_frequencies, pixel_count);
  return fits;
}

void DuetFpp::StageWrappedPhase(const std::uint8_t* images, std::size_t pixel_stride, const PatternParams& pattern,
                                int steps, bool last, double* phase, std::size_t phase_stride) const {
  WrappedPhaseArgs args;
  args.stack = {images, pixel_stride, static_cast<std::size_t>(pixel_count)};
  args.pixels = static_cast<std::size_t>(pixel_count);
  args.steps = steps;
  args.contrast_threshold = pattern.contrast_threshold;
  args.fit_residual_ratio = last ? ResidualRatio(pattern.fit_residual_level) : 0.0;
  args.tables = tables_;
  args.signed_tables = true;
  args.phase = phase;
  args.phase_stride = phase_stride;
  FPP_PhaseShifting(args);
}

std::int32_t DuetFpp::CalculatePhase(const std::uint8_t* images, double* phase, bool main, double low, double high) {
  ZELK_LOG_DEBUG("FPP_CalculatePhase");
  const PatternParams& pattern = main ? main_pattern : secondary_pattern;
  if (images == nullptr || phase == nullptr) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs");
    return -2;
  }
  if (!StagePatternFits(pattern)) return -2;
  const int f = pattern.num_frequencies;
  const std::size_t n = static_cast<std::size_t>(pixel_count);
  WorkBlock scratch;
  if (!scratch.Allocate(n * static_cast<std::size_t>(f) * sizeof(double))) {
    ZELK_LOG_ERROR("Can not allocate memory!");
    return -1;
  }
  double* wrapped = reinterpret_cast<double*>(scratch.data());
  std::size_t first = 0;
  for (int i = 0; i < f; ++i) {
    StageWrappedPhase(images + first * n, 1, pattern, pattern.steps[i], i + 1 == f, wrapped + i,
                      static_cast<std::size_t>(f));
    first += static_cast<std::size_t>(pattern.steps[i]);
  }
  const int* fringes = pattern.fringes;
  const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(n);
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t p = 0; p < count; ++p) {
    const double value = UnwrapPhase(wrapped + p * f, f, fringes);
    phase[p] = value < low || value > high ? kInvalidPhase : value;
  }
  return 0;
}

std::int32_t DuetFpp::CalculateGrayCodePhase(const std::uint8_t* images, double* phase, bool main) {
  ZELK_LOG_DEBUG("FPP_CalculateGrayCodePhase");
  const PatternParams& pattern = main ? main_pattern : secondary_pattern;
  const int bits = pattern.gray_bits;
  const int steps = pattern.steps[0];
  if (images == nullptr || phase == nullptr || bits < 1 || bits > kMaxStageGrayBits) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs: {} Gray-code bits", bits);
    return -2;
  }
  if (!StagePatternFits(pattern)) return -2;
  const std::size_t n = static_cast<std::size_t>(pixel_count);
  WorkBlock scratch;
  if (!scratch.Allocate(n * sizeof(double))) {
    ZELK_LOG_ERROR("Can not allocate memory!");
    return -1;
  }
  double* wrapped = reinterpret_cast<double*>(scratch.data());
  double* mean = spare_doubles_;
  std::uint8_t* coarse_order = spare_bytes_;
  std::uint8_t* half_period_order = spare_bytes_ + n;

  MeanOfImages({images + static_cast<std::size_t>(bits) * n, 1, n}, steps, n, mean);
  // The Gray-code pattern carries one frequency: its phase images are the last frequency.
  StageWrappedPhase(images + static_cast<std::size_t>(bits) * n, 1, pattern, steps, true, wrapped, 1);
  GrayDecodeArgs decode;
  decode.code_images = {images, 1, n};
  decode.pixels = n;
  decode.bits = bits;
  decode.mean = mean;
  decode.coarse_order = coarse_order;
  decode.half_period_order = half_period_order;
  DecodeGrayOrders(decode);
  GrayCombineArgs combine;
  combine.wrapped = wrapped;
  combine.coarse_order = coarse_order;
  combine.half_period_order = half_period_order;
  combine.pixels = n;
  combine.bits = bits;
  combine.projector_type = pattern.projector_type;
  combine.absolute = phase;
  CombineGrayPhase(combine);
  return 0;
}

}  // namespace Zelk
