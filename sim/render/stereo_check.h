#pragma once

#include "sim/render/point_map_check.h"
#include "sim/render/stereo_renderer.h"

namespace Zelk::Sim {

// How a Duet point map organised by left pixel (width × height interleaved x, y, z, NaN for no point) compares
// with the truth. Compared are the left pixels the main check compares (lit, away from edges) whose surface
// point the right camera sees too: its pixel there and the pixels around it show the same surface and that
// point. A point on a pixel the right camera cannot see is counted apart: no stereo match can be right there.
struct StereoPointMapError {
  PointMapError seen_by_both;
  int hidden_from_right = 0;             // compared by the main check, but occluded or outside the right view
  int hidden_from_right_with_point = 0;  // of those, with a point
};

StereoPointMapError CompareStereoPointMap(const StereoRenderer& truth, const double* xyz, int margin);

}  // namespace Zelk::Sim
