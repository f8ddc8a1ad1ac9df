#include "reconstruction/box_smooth_wide.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "reconstruction/wide_lanes.h"

// The box smoothing's column passes compiled for AVX2: the body of box_smooth.cpp's SSE2 passes,
// on twice the columns a step.

ZELK_WIDE_LANES_BEGIN

namespace Zelk {
namespace {

#include "reconstruction/wide_lanes.inc"

using Lanes = WideLanes;

#include "reconstruction/box_smooth_lanes.inc"

}  // namespace

void WideSmoothColumns(const std::uint8_t* up, const std::uint8_t* row, const std::uint8_t* down, std::size_t start,
                       std::size_t end, std::uint8_t* out, const std::uint8_t* ahead) {
  SmoothColumnsInLanes(up, row, down, start, end, out, ahead);
}

void WideSmoothColumnsPair(const std::uint8_t* up, const std::uint8_t* row, const std::uint8_t* down,
                           const std::uint8_t* below, std::size_t start, std::size_t end, std::uint8_t* out,
                           std::uint8_t* lower_out, const std::uint8_t* ahead) {
  SmoothColumnsPairInLanes(up, row, down, below, start, end, out, lower_out, ahead);
}

}  // namespace Zelk

ZELK_WIDE_LANES_END
