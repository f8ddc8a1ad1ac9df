/*
 * Recovers the 3-D point seen by two cameras by stacking two linear equations per camera into a 4
 * x 3 system and solving it by least squares.
 */
#include "reconstruction/stereo_geometry.h"

#include "reconstruction/linear_algebra.h"

namespace Zelk {
namespace {

// The two rows of camera `c` for the normalised image position (x, y).
void ProjectionRows(const FppCameraModel& c, double x, double y, double* a, double* b) {
  const double* R = c.R;
  const double* T = c.T;
  // Multiplying x = (R0 P + T0) / (R2 P + T2) out gives (x R2 - R0) P = T0 - x T2, linear in P.
  a[0] = x * R[6] - R[0];
  a[1] = x * R[7] - R[1];
  a[2] = x * R[8] - R[2];
  b[0] = T[0] - x * T[2];
  a[3] = y * R[6] - R[3];
  a[4] = y * R[7] - R[4];
  a[5] = y * R[8] - R[5];
  b[1] = T[1] - y * T[2];
}

}  // namespace

void TriangulatePoint(const FppCameraModel& left, const FppCameraModel& right, double xl, double yl, double xr,
                      double yr, double* point) {
  double a[12];
  double b[4];
  ProjectionRows(left, xl, yl, a, b);
  ProjectionRows(right, xr, yr, a + 6, b + 2);
  FPP_SolveLeastSquares4x3(a, b);
  point[0] = b[0];
  point[1] = b[1];
  point[2] = b[2];
}

}  // namespace Zelk
