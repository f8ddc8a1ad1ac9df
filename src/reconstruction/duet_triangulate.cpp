// Duet matching, the end: the gathered records of the selected matches triangulated into points.

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "reconstruction/duet_fpp.h"
#include "reconstruction/lens_model.h"
#include "reconstruction/linear_algebra.h"
#include "reconstruction/stereo_geometry.h"

namespace Zelk {

namespace {

// Four points, one per lane: two vectors of two doubles, whose operations the compiler issues side by side,
// so that the long dependent chains of two pairs of points overlap.
typedef double Lanes4 __attribute__((vector_size(32)));

// A camera's numbers, each repeated in every lane, made once per capture: the per-point arithmetic takes
// them straight from memory instead of spreading a scalar across the lanes at every use.
struct CameraLanes {
  Lanes4 fx, fy, skew, cx, cy;
  Lanes4 a[13];  // undistortion
  Lanes4 R[9];
  Lanes4 T[3];
};

void SpreadCamera(const FppCameraModel& c, CameraLanes* lanes) {
  auto spread = [](double v, Lanes4* out) { *out = Lanes4{v, v, v, v}; };
  spread(c.fx, &lanes->fx);
  spread(c.fy, &lanes->fy);
  spread(c.skew, &lanes->skew);
  spread(c.cx, &lanes->cx);
  spread(c.cy, &lanes->cy);
  for (int i = 0; i < 13; ++i) spread(c.undistortion[i], lanes->a + i);
  for (int i = 0; i < 9; ++i) spread(c.R[i], lanes->R + i);
  for (int i = 0; i < 3; ++i) spread(c.T[i], lanes->T + i);
}

// PixelToNormalizedPair (FPP_PixelToNormalized lane by lane), operation for operation, on four lanes.
inline void PixelToNormalizedLanes(const CameraLanes& c, const Lanes4& column, const Lanes4& row, Lanes4* x_out,
                                   Lanes4* y_out) {
  const Lanes4* a = c.a;
  const Lanes4 y = (row - c.cy) / c.fy;
  const Lanes4 x = (column - c.cx - c.skew * y) / c.fx;
  const Lanes4 r2 = x * x + y * y;
  const Lanes4 radial = 1.0 + r2 * (a[0] + r2 * (a[1] + r2 * (a[2] + r2 * (a[3] + r2 * a[4]))));
  const Lanes4 ta = a[5] + a[7] * r2;
  const Lanes4 tb = a[6] + a[8] * r2;
  *x_out = x * radial + ta * (2.0 * x * x + r2) + tb * 2.0 * x * y + a[9] * r2 + a[11] * r2 * r2;
  *y_out = y * radial + tb * (2.0 * y * y + r2) + ta * 2.0 * x * y + a[10] * r2 + a[12] * r2 * r2;
}

// Four triangulated points, one per lane, as {x, y, z} each.
void StorePoints(const Lanes4* point, bool stream, double* out) {
#if defined(__SSE2__)
  if (stream) {
    _mm_stream_pd(out, _mm_set_pd(point[1][0], point[0][0]));
    _mm_stream_pd(out + 2, _mm_set_pd(point[0][1], point[2][0]));
    _mm_stream_pd(out + 4, _mm_set_pd(point[2][1], point[1][1]));
    _mm_stream_pd(out + 6, _mm_set_pd(point[1][2], point[0][2]));
    _mm_stream_pd(out + 8, _mm_set_pd(point[0][3], point[2][2]));
    _mm_stream_pd(out + 10, _mm_set_pd(point[2][3], point[1][3]));
    return;
  }
#endif
  (void)stream;
  for (int lane = 0; lane < 4; ++lane)
    for (int i = 0; i < 3; ++i) out[3 * lane + i] = point[i][lane];
}

void StoreFence() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

}  // namespace

void DuetFpp::TriangulateSelected() {
  double li[5], ri[5];
  CameraIntrinsics(left_camera, li);
  CameraIntrinsics(right_camera, ri);
  CameraLanes left, right;
  SpreadCamera(left_camera, &left);
  SpreadCamera(right_camera, &right);
  const std::ptrdiff_t count = point_count;
  const std::ptrdiff_t quads = count / 4;
  // The points are read back only by the caller, long after: their stores bypass the caches.
  const bool stream = (reinterpret_cast<std::uintptr_t>(points_) & 15) == 0;
#pragma omp parallel
  {
#pragma omp for schedule(static) nowait
    for (std::ptrdiff_t k = 0; k < quads; ++k) {
      const double* r = records_ + 16 * k;
      Lanes4 xl, yl, xr, yr, a[12], b[4];
      const Lanes4 left_column = {r[0], r[4], r[8], r[12]}, left_row = {r[1], r[5], r[9], r[13]};
      const Lanes4 right_column = {r[2], r[6], r[10], r[14]}, right_row = {r[3], r[7], r[11], r[15]};
      PixelToNormalizedLanes(left, left_column, left_row, &xl, &yl);
      PixelToNormalizedLanes(right, right_column, right_row, &xr, &yr);
      // TriangulatePoint, lane by lane.
      ProjectionRows(left, xl, yl, a, b);
      ProjectionRows(right, xr, yr, a + 6, b + 2);
      FPP_SolveLeastSquares4x3(a, b);
      StorePoints(b, stream, points_ + 12 * k);
    }
    StoreFence();
  }
  for (std::ptrdiff_t k = 4 * quads; k < count; ++k) {
    const double* record = records_ + 4 * k;
    double xl, yl, xr, yr;
    FPP_PixelToNormalized(&xl, &yl, li, left_camera.undistortion, record[0], record[1]);
    FPP_PixelToNormalized(&xr, &yr, ri, right_camera.undistortion, record[2], record[3]);
    TriangulatePoint(left_camera, right_camera, xl, yl, xr, yr, points_ + 3 * k);
  }
}

}  // namespace Zelk
