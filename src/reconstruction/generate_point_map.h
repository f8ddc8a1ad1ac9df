#pragma once

#include <cstdint>

#include "reconstruction/duet_fpp.h"
#include "reconstruction/solo_fpp.h"

namespace Zelk {

// Runs the stage-wise road of a created Solo context on one stack (pattern type 0 or 1):
// `context_threshold` becomes the context's fit_residual_ratio; the phase, Z (bilateral
// filtered with kernel 10, depth sigma 3, space sigma 0.05), X and Y are computed; R and T are
// copied out; the width * height interleaved point map is written through the neighbour filter
// (window `window_size`, truncated, and `distance_threshold`) when `noise_filter` is set, else
// with NaN in all three coordinates of a point that lacks one. 0, or -2 for a null argument, a
// window below 1, another pattern type or a stage that refuses the context's pattern.
std::int32_t GeneratePointMap(SoloFpp& fpp, const std::uint8_t* images, double* point_map, bool noise_filter,
                              double* rotation, double* translation, double window_size, double distance_threshold,
                              double context_threshold);

// Runs the stage-wise road of a created Duet context on both cameras' stacks (one exposure each;
// main pattern type 0, or 1 for Gray code plus phase shift, then the secondary pattern): both
// phase maps of each camera, the secondary phases scaled as ComputePointMap scales them, coarse,
// fine and refine matching, and every refined match (row-major, no quality selection) into the
// records and points (the quality map keeps what ComputePointMap left). 0; -2 for a null stack, another pattern type, a
// capture without a secondary pattern or a pattern that does not fit the stack; -1 when scratch cannot be had.
std::int32_t GeneratePointMap(DuetFpp& fpp, const std::uint8_t* left_images, const std::uint8_t* right_images);

}  // namespace Zelk
