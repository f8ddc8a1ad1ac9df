#pragma once

// The span room and judging settings the sinusoidal analyser shares with the AVX2 form of its
// unwrapping and judging, and that form itself (see wide_lanes.h for when it may run).

#include <cstdint>

#include "reconstruction/sinusoidal_fringe_analyser.h"

namespace Zelk {
namespace fringe {

// Settings of the unwrapping and judging of a span, as doubles once.
struct Judge {
  int frequencies;
  int exposures;
  double fringe[kMaxFrequencies];
  // Dividing by fringe[k - 1] is multiplying by inverse[k] where by_inverse[k].
  bool by_inverse[kMaxFrequencies];
  double inverse[kMaxFrequencies];
  double weights[3];
  bool weight_by_inverse;  // the same for the weight of a single exposure
  double weight_inverse;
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
  // The unwrapping of pairs of pixels: phase and largest error.
  double* running;
  double* largest_error;
  // The smoothed row of every image of every exposure group, twice: rows are smoothed two at a
  // time, the second kept for the thread's next row.
  std::uint8_t* smoothed[2];
  int* kept_row;  // the row whose smoothed images wait in smoothed[1], or -1
};

// How the judging scales the coarser modulations by their exposure weight: not at all, by
// multiplying with an exact inverse, or by dividing.
enum class Weights { kUnit, kByInverse, kDivided };

inline Weights WeightsOf(const Judge& j) {
  if (j.exposures == 1 && j.weight_by_inverse) return j.weight_inverse == 1.0 ? Weights::kUnit : Weights::kByInverse;
  return Weights::kDivided;
}

// The unwrapping and judging of the first `count` pixels of a span (a multiple of 4), four at a
// time with AVX2: the body of the analyser's two at a time (sinusoidal_fringe_lanes.inc). Only
// where UseWideLanes().
void UnwrapAndJudgeQuads(const Judge& j, const SpanScratch& s, int count, double* absolute, double* quality_out,
                         std::uint8_t* mask);

}  // namespace fringe
}  // namespace Zelk
