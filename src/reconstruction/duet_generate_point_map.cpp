// The stage-wise Duet driver: each camera decoded by the context's own stages, then the same
// matching and triangulation as the two-pass road of ComputePointMap.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>

#include "foundation/log.h"
#include "reconstruction/generate_point_map.h"
#include "reconstruction/phase_shift_decoder.h"

namespace Zelk {
namespace {

// Absolute main phases this close to either end of the pattern are not trusted.
constexpr double kBorderFraction = 0.01;

int StepSum(const PatternParams& p) {
  int sum = 0;
  for (int i = 0; i < p.num_frequencies && i < 5; ++i) sum += p.steps[i];
  return sum;
}

double Seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

std::int32_t GeneratePointMap(DuetFpp& fpp, const std::uint8_t* left_images, const std::uint8_t* right_images) {
  const int type = fpp.main_pattern.pattern_type;
  const int gray_bits = type == kPatternGrayCode ? fpp.main_pattern.gray_bits : 0;
  // Without a secondary pattern the fine matching has no second phase (and its period divides by
  // the fringe count); pattern type 2 needs the XOR-ed Gray code, which no stage decodes.
  if (left_images == nullptr || right_images == nullptr || fpp.tables_ == nullptr ||
      (type != kPatternSinusoidal && type != kPatternGrayCode) || fpp.secondary_pattern.fringes[0] <= 0 ||
      fpp.secondary_fringes <= 0 || gray_bits < 0) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs");
    return -2;
  }
  const auto start = std::chrono::steady_clock::now();
  const std::size_t n = static_cast<std::size_t>(fpp.pixel_count);
  const double P = fpp.main_fringes;
  // The secondary images follow the main pattern's, counted from the record the stages decode.
  const std::size_t secondary_first =
      static_cast<std::size_t>(gray_bits) + static_cast<std::size_t>(StepSum(fpp.main_pattern));
  const std::uint8_t* stacks[2] = {left_images, right_images};
  for (int cam = 0; cam < 2; ++cam) {
    std::int32_t rc = type == kPatternGrayCode ? fpp.CalculateGrayCodePhase(stacks[cam], fpp.phase_[2 * cam], true)
                                               : fpp.CalculatePhase(stacks[cam], fpp.phase_[2 * cam], true,
                                                                    kBorderFraction * P, (1.0 - kBorderFraction) * P);
    if (rc != 0) return rc;
    // The secondary pattern is one wrapped frequency: no border to cut.
    rc = fpp.CalculatePhase(stacks[cam] + secondary_first * n, fpp.phase_[2 * cam + 1], false, 0.0, 1.0);
    if (rc != 0) return rc;
  }
  if (std::fabs(fpp.secondary_scale - 1.0) > 0.001) {
    const double scale = fpp.secondary_scale;
    const double limit = fpp.secondary_fringes;
    for (int cam = 0; cam < 2; ++cam) {
      double* s = fpp.phase_[2 * cam + 1];
#pragma omp parallel for schedule(static)
      for (std::ptrdiff_t p = 0; p < static_cast<std::ptrdiff_t>(n); ++p)
        if (s[p] <= limit) s[p] *= scale;
    }
  }
  const auto decoded = std::chrono::steady_clock::now();
  ZELK_LOG_INFO("calculating phase maps: {} seconds.", Seconds(start, decoded));

  fpp.CoarseMatch();
  const auto coarse = std::chrono::steady_clock::now();
  ZELK_LOG_INFO("Coarse matching: {} seconds.", Seconds(decoded, coarse));
  fpp.FineMatch();
  const auto fine = std::chrono::steady_clock::now();
  ZELK_LOG_INFO("Fine matching: {} seconds.", Seconds(coarse, fine));
  // Every refined match, in row order.
  fpp.RefineMatch(nullptr, nullptr);
  fpp.GatherSelected();
  const auto refined = std::chrono::steady_clock::now();
  ZELK_LOG_INFO("Refine matching: {} seconds.", Seconds(fine, refined));
  fpp.TriangulateSelected();
  const auto end = std::chrono::steady_clock::now();
  ZELK_LOG_INFO("Calculating XYZ: {} seconds.", Seconds(refined, end));
  ZELK_LOG_INFO("Total: {} seconds.", Seconds(start, end));
  return 0;
}

}  // namespace Zelk
