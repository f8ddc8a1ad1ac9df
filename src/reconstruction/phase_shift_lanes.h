#pragma once

// The phase-shift decoder's lanes: runs of pixels of a single exposure decoded several at a time,
// exactly as DecodeSinglePixel (phase_shift_pixel.h) decodes each, without the background. One body
// (phase_shift_lanes.inc) is compiled for SSE2, eight pixels a step (phase_shift_lanes.cpp), and for
// AVX2, sixteen a step (phase_shift_lanes_wide.cpp).

#include <cstddef>
#include <cstdint>

namespace Zelk {
namespace phase_shift {

// A run of pixels of one exposure and the tables its lanes look up.
struct LanesRun {
  const std::uint8_t* images;  // sample k of pixel p at images[k * stride + p]
  std::size_t stride;
  const double* table;  // the tiled arctangent table, kInvalidPhase at [-1]
  int row_half;         // sine sums -row_half ... row_half
  int column_half;      // cosine sums -column_half ... column_half
  int tile_columns;
  int norm_limit;                       // the smallest squared norm that has a phase
  const double* four_step_modulations;  // four steps: the modulation of squared norm n at [n]
  const double* eight_step_parts;       // eight steps: x / (2 * (1 + sqrt 2)) at [x]
  double* modulation;
  double* residual;  // null when not wanted
  std::uint8_t* exposure_index;
  double* phase;

  // The run from pixel `first` on.
  LanesRun From(std::ptrdiff_t first) const;
};

// Fills the norm limit and the tables of `run` for `steps` steps (4, 6 or 8) and a modulation
// threshold.
void PrepareLanes(int steps, double threshold, LanesRun* run);

// Pixels 0 ... count - 1 of `steps` steps, as far as whole steps of the lanes reach: each returns
// the pixels done, a multiple of eight (SSE2) or of sixteen (AVX2, only where UseWideLanes()).
std::ptrdiff_t DecodeInNarrowLanes(int steps, const LanesRun& run, std::ptrdiff_t count);
std::ptrdiff_t DecodeInWideLanes(int steps, const LanesRun& run, std::ptrdiff_t count);

}  // namespace phase_shift
}  // namespace Zelk
