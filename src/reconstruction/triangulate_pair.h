#pragma once

// Two points side by side in the lanes of a vector of doubles, each lane doing exactly the operations of
// the scalar FPP_PixelToNormalized and ProjectNormalized for its point, in the same order (TriangulatePoint
// takes the lanes as they are): per-point loops then do their divisions two at a time, with results bit
// for bit the scalar ones.

#include "reconstruction/fpp_model.h"
#include "reconstruction/stereo_geometry.h"

namespace Zelk {

typedef double Lanes2 __attribute__((vector_size(16)));

inline void PixelToNormalizedPair(const double* k, const double* a, Lanes2 column, Lanes2 row, Lanes2* x_out,
                                  Lanes2* y_out) {
  const double fx = k[0], fy = k[1], skew = k[2], cx = k[3], cy = k[4];
  const Lanes2 y = (row - cy) / fy;
  const Lanes2 x = (column - cx - skew * y) / fx;
  const Lanes2 r2 = x * x + y * y;
  const Lanes2 radial = 1.0 + r2 * (a[0] + r2 * (a[1] + r2 * (a[2] + r2 * (a[3] + r2 * a[4]))));
  const Lanes2 ta = a[5] + a[7] * r2;
  const Lanes2 tb = a[6] + a[8] * r2;
  *x_out = x * radial + ta * (2.0 * x * x + r2) + tb * 2.0 * x * y + a[9] * r2 + a[11] * r2 * r2;
  *y_out = y * radial + tb * (2.0 * y * y + r2) + ta * 2.0 * x * y + a[10] * r2 + a[12] * r2 * r2;
}

inline void ProjectNormalizedPair(const FppCameraModel& c, Lanes2 x, Lanes2 y, Lanes2* column, Lanes2* row) {
  *column = c.fx * x + c.skew * y + c.cx;
  *row = c.fy * y + c.cy;
}

}  // namespace Zelk
