#pragma once

#include <cstdint>

#include "acquisition/buffer.h"

namespace Zelk {

// The buffer holds `repetitions` runs of `patterns` frames, repetition r at frames
// r × patterns … (r + 1) × patterns − 1. Frame j (j < patterns) becomes, pixel by pixel, the maximum
// over frames r × patterns + j; the later frames keep the raw repetitions. In place, in parallel
// over the pattern frames.
void FuseRepetitionsByMaximum(Buffer* buffer, std::int32_t patterns, std::int32_t repetitions);

}  // namespace Zelk
