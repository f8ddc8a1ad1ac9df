#pragma once

#include "sim/render/renderer.h"

namespace Zelk::Sim {

// How a reconstructed point map (width × height interleaved x, y, z of the renderer's region, NaN for no
// point) compares with the truth. Pixels closer than `margin` to the edge of a surface or of a shadow are left
// out: a 3 × 3 smoothing or a region clean-up mixes the two sides there, which no scene truth can settle.
struct PointMapError {
  int compared = 0;       // lit pixels away from any edge
  int reconstructed = 0;  // of those, with a point
  double coverage = 0.0;  // reconstructed / compared
  double rms = 0.0;       // distance from the true point, millimetres, over the reconstructed ones
  double p99 = 0.0;
  double largest = 0.0;
  int gross = 0;            // points more than 5 mm off: a wrong fringe order (periods are 25 mm or more), not noise
  int dark = 0;             // pixels whose whole neighbourhood is shadowed or sees nothing
  int dark_with_point = 0;  // of those, with a point: each one is a made-up point
};

// With `surface` 0 or more, only pixels of that surface (TruePoint::surface_index) are compared; shadowed
// pixels are counted everywhere.
PointMapError ComparePointMap(const SceneRenderer& truth, const double* xyz, int margin, int surface = -1);

// The same for a point map as the device models hand it out: in the frame of the truth's camera, in
// metres.
PointMapError CompareCameraPointMap(const SceneRenderer& truth, const double* xyz_metres, int margin,
                                    int surface = -1);

}  // namespace Zelk::Sim
