#pragma once

// Two points side by side in the lanes of a vector of doubles, each lane doing exactly the operations of
// the scalar FPP_PixelToNormalized, ProjectNormalized and TriangulatePoint for its point, in the same
// order: per-point loops then do their divisions two at a time, with results bit for bit the scalar ones.

#include "reconstruction/fpp_model.h"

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

inline void ProjectionRowsPair(const FppCameraModel& c, Lanes2 x, Lanes2 y, Lanes2* a, Lanes2* b) {
  const double* R = c.R;
  const double* T = c.T;
  a[0] = x * R[6] - R[0];
  a[1] = x * R[7] - R[1];
  a[2] = x * R[8] - R[2];
  b[0] = T[0] - x * T[2];
  a[3] = y * R[6] - R[3];
  a[4] = y * R[7] - R[4];
  a[5] = y * R[8] - R[5];
  b[1] = T[1] - y * T[2];
}

inline void TriangulatePair(const FppCameraModel& left, const FppCameraModel& right, Lanes2 xl, Lanes2 yl, Lanes2 xr,
                            Lanes2 yr, Lanes2* point) {
  Lanes2 a[12];
  Lanes2 b[4];
  ProjectionRowsPair(left, xl, yl, a, b);
  ProjectionRowsPair(right, xr, yr, a + 6, b + 2);
  const Lanes2 zero = {0.0, 0.0};
  Lanes2 m[9] = {zero, zero, zero, zero, zero, zero, zero, zero, zero};
  Lanes2 rhs[3] = {zero, zero, zero};
  for (int r = 0; r < 4; ++r)
    for (int i = 0; i < 3; ++i) {
      for (int j = i; j < 3; ++j) m[i * 3 + j] += a[r * 3 + i] * a[r * 3 + j];
      rhs[i] += a[r * 3 + i] * b[r];
    }
  m[3] = m[1];
  m[6] = m[2];
  m[7] = m[5];
  // FPP_InvertSymmetric3x3, lane by lane.
  const Lanes2 c00 = m[4] * m[8] - m[5] * m[7];
  const Lanes2 c01 = m[5] * m[6] - m[3] * m[8];
  const Lanes2 c02 = m[3] * m[7] - m[4] * m[6];
  const Lanes2 det = m[0] * c00 + m[1] * c01 + m[2] * c02;
  const Lanes2 i00 = c00 / det, i01 = c01 / det, i02 = c02 / det;
  const Lanes2 i11 = (m[0] * m[8] - m[2] * m[6]) / det;
  const Lanes2 i12 = (m[2] * m[3] - m[0] * m[5]) / det;
  const Lanes2 i22 = (m[0] * m[4] - m[1] * m[3]) / det;
  point[0] = i00 * rhs[0] + i01 * rhs[1] + i02 * rhs[2];
  point[1] = i01 * rhs[0] + i11 * rhs[1] + i12 * rhs[2];
  point[2] = i02 * rhs[0] + i12 * rhs[1] + i22 * rhs[2];
}

inline void ProjectNormalizedPair(const FppCameraModel& c, Lanes2 x, Lanes2 y, Lanes2* column, Lanes2* row) {
  *column = c.fx * x + c.skew * y + c.cx;
  *row = c.fy * y + c.cy;
}

}  // namespace Zelk
