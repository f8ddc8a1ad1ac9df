#pragma once

#include <cstdint>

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

}  // namespace Zelk
