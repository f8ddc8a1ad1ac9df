#pragma once

// AVX2 forms of the phase-shift decoder's lanes for a run of pixels of a single exposure, sixteen
// pixels a pass: the same operations in the same order per pixel as the SSE2 lanes, so the same
// bits. Call them only when UseWideLanes() is true.

#include <cstddef>
#include <cstdint>

namespace Zelk {

// The arctangent tables are tiles of 2^kWideTileRowBits sine sums by 2^kWideTileColumnBits
// cosine sums.
constexpr int kWideTileRowBits = 4;
constexpr int kWideTileColumnBits = 5;

struct WideDecodeRun {
  const std::uint8_t* images;  // sample k of pixel p at images[k * stride + p]
  std::size_t stride;
  const double* table;  // the tiled arctangent table, kInvalidPhase at [-1]
  int row_half;         // sine sums -row_half ... row_half
  int column_half;      // cosine sums -column_half ... column_half
  int tile_columns;
  int norm_limit;                        // the smallest squared norm that has a phase
  const double* four_step_modulations;   // four steps: the modulation of squared norm n at [n]
  const double* eight_step_parts;        // eight steps: x / (2 * (1 + sqrt 2)) at [x]
  double* modulation;
  double* residual;  // null when not wanted
  std::uint8_t* exposure_index;
  double* phase;
};

// Pixels 0 ... count - 1 of four or eight steps, as far as sixteen at a time reach: returns the
// pixels done, a multiple of sixteen.
std::ptrdiff_t DecodeFourStepsWide(const WideDecodeRun& run, std::ptrdiff_t count);
std::ptrdiff_t DecodeEightStepsWide(const WideDecodeRun& run, std::ptrdiff_t count);

}  // namespace Zelk
