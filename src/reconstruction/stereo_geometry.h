#pragma once

#include <cmath>
#include <cstddef>
#include <stdexcept>

#include "reconstruction/fpp_model.h"
#include "reconstruction/linear_algebra.h"
#include "reconstruction/work_block.h"

namespace Zelk {

// A 3 x 3 projective map (row-major) applied to (column, row, 1), divided by the third component.
inline void ApplyHomography(const double* h, double column, double row, double* x, double* y) {
  const double w = h[6] * column + h[7] * row + h[8];
  *x = (h[0] * column + h[1] * row + h[2]) / w;
  *y = (h[3] * column + h[4] * row + h[5]) / w;
}

// The pixel index of `v` by adding 0.5 and truncating toward zero. False when that index is
// outside [0, limit) or v is not a number, so no caller ever converts a wild value or reads
// outside its image.
// Without a rounding instruction on the baseline target the bounds are checked on the sum itself:
// its truncation is at least zero (a sum in (-1, 0) truncates to -0.0) exactly when the sum exceeds
// -1, and below a positive integer limit exactly when the sum is; the conversion then truncates the
// same way. A limit below 1 holds no index at all.
inline bool RoundIntoRange(double v, int limit, int* index) {
  const double t = v + 0.5;
  if (!(t > -1.0 && t < limit) || limit < 1) return false;
  *index = static_cast<int>(t);
  return true;
}

inline void CameraIntrinsics(const FppCameraModel& c, double* intrinsics) {
  intrinsics[0] = c.fx;
  intrinsics[1] = c.fy;
  intrinsics[2] = c.skew;
  intrinsics[3] = c.cx;
  intrinsics[4] = c.cy;
}

inline void ProjectNormalized(const FppCameraModel& c, double x, double y, double* column, double* row) {
  *column = c.fx * x + c.skew * y + c.cx;
  *row = c.fy * y + c.cy;
}

// The two rows of camera `c` for the normalised image position (x, y); V as T in FPP_SolveLeastSquares4x3.
// The camera is the model itself or its numbers spread across lanes (R and T as arrays of V). x and y
// come by reference: a 32-byte lane type passed by value is an ABI change GCC warns of in builds
// that do not inline it.
template <typename V, typename Camera>
inline void ProjectionRows(const Camera& c, const V& x, const V& y, V* a, V* b) {
  const auto* R = c.R;
  const auto* T = c.T;
  a[0] = x * R[6] - R[0];
  a[1] = x * R[7] - R[1];
  a[2] = x * R[8] - R[2];
  b[0] = T[0] - x * T[2];
  a[3] = y * R[6] - R[3];
  a[4] = y * R[7] - R[4];
  a[5] = y * R[8] - R[5];
  b[1] = T[1] - y * T[2];
}

// The calibration-frame point seen at undistorted normalised (xl, yl) by the left camera and at
// (xr, yr) by the right one: least squares of the four projection equations. Inline for the
// per-point loops; V as T in FPP_SolveLeastSquares4x3.
template <typename V>
inline void TriangulatePoint(const FppCameraModel& left, const FppCameraModel& right, V xl, V yl, V xr, V yr,
                             V* point) {
  V a[12];
  V b[4];
  ProjectionRows(left, xl, yl, a, b);
  ProjectionRows(right, xr, yr, a + 6, b + 2);
  FPP_SolveLeastSquares4x3(a, b);
  point[0] = b[0];
  point[1] = b[1];
  point[2] = b[2];
}

// A per-capture scratch of `bytes` from the counting hooks, returned however the capture ends;
// a capture that cannot have it fails with the engine's length error.
inline void* TakeScratch(WorkBlock& block, std::size_t bytes) {
  if (!block.Allocate(bytes)) throw std::length_error("buffer size too big, malloc failed");
  return block.data();
}

}  // namespace Zelk
