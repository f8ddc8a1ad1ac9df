/*
 * Inverts the lens polynomial, which has no closed-form inverse, in two ways. Single points go
 * through a fixed-point iteration. For whole images, a second set of 13 coefficients is fitted
 * once: Newton's method finds the exact undistorted position of sampled pixels, and linear least
 * squares then makes the same polynomial reproduce those positions. The term order here has to
 * match FPP_ApplyLens, because the fitted coefficients are meant to be evaluated by it.
 */
#include "reconstruction/lens_model.h"

#include <cmath>

#include "reconstruction/linear_algebra.h"

namespace Zelk {
namespace {

constexpr int kFixedPointIterations = 20;
constexpr int kNewtonIterations = 100;
constexpr double kTolerance = 1e-12;

// Both coordinates must settle, relative to their own size. The comparison is strict, so a
// coordinate that stays exactly 0 never counts as settled, and the callers' step limits end the
// loop instead.
bool Converged(double x_new, double x, double y_new, double y) {
  return std::fabs(x_new - x) < std::fabs(kTolerance * x_new) && std::fabs(y_new - y) < std::fabs(kTolerance * y_new);
}

// The distorted coordinates and their Jacobian at (x, y).
void LensWithJacobian(const double* a, double x, double y, double* f, double* j) {
  const double r2 = x * x + y * y;
  const double radial = 1 + r2 * (a[0] + r2 * (a[1] + r2 * (a[2] + r2 * (a[3] + r2 * a[4]))));
  // Derivative of the radial factor with respect to r2, not x or y; the chain rule factors ex and
  // ey below complete it.
  const double dradial = a[0] + r2 * (2 * a[1] + r2 * (3 * a[2] + r2 * (4 * a[3] + r2 * 5 * a[4])));
  const double ta = a[5] + a[7] * r2;
  const double tb = a[6] + a[8] * r2;
  f[0] = x * radial + ta * (2 * x * x + r2) + tb * 2 * x * y + a[9] * r2 + a[11] * r2 * r2;
  f[1] = y * radial + tb * (2 * y * y + r2) + ta * 2 * x * y + a[10] * r2 + a[12] * r2 * r2;
  // d/dx and d/dy of each term; d(r2)/dx = 2x, d(r2)/dy = 2y.
  const double ex = 2 * x;
  const double ey = 2 * y;
  // j is row-major: d f[0]/dx, d f[0]/dy, d f[1]/dx, d f[1]/dy. The 6 * x comes from d(2x² +
  // r2)/dx = 4x + 2x.
  j[0] = radial + x * dradial * ex + a[7] * ex * (2 * x * x + r2) + ta * 6 * x + a[8] * ex * 2 * x * y + tb * 2 * y +
         a[9] * ex + a[11] * 2 * r2 * ex;
  j[1] = x * dradial * ey + a[7] * ey * (2 * x * x + r2) + ta * 2 * y + a[8] * ey * 2 * x * y + tb * 2 * x + a[9] * ey +
         a[11] * 2 * r2 * ey;
  j[2] = y * dradial * ex + a[8] * ex * (2 * y * y + r2) + tb * 2 * x + a[7] * ex * 2 * x * y + ta * 2 * y +
         a[10] * ex + a[12] * 2 * r2 * ex;
  j[3] = radial + y * dradial * ey + a[8] * ey * (2 * y * y + r2) + tb * 6 * y + a[7] * ey * 2 * x * y + ta * 2 * x +
         a[10] * ey + a[12] * 2 * r2 * ey;
}

// Newton's method on distortion(x, y) = (xd, yd), each step from the normal equations.
void UndistortNewton(const double* a, double xd, double yd, double* x_out, double* y_out) {
  // The distorted point is the starting guess, which is close when the distortion is mild.
  double x = xd;
  double y = yd;
  for (int i = 0; i < kNewtonIterations; ++i) {
    double f[2];
    double j[4];
    LensWithJacobian(a, x, y, f, j);
    const double rx = xd - f[0];
    const double ry = yd - f[1];
    const double m00 = j[0] * j[0] + j[2] * j[2];
    const double m01 = j[0] * j[1] + j[2] * j[3];
    const double m11 = j[1] * j[1] + j[3] * j[3];
    const double b0 = j[0] * rx + j[2] * ry;
    const double b1 = j[1] * rx + j[3] * ry;
    const double det = m00 * m11 - m01 * m01;
    // Cramer's rule on the 2 x 2 system JᵀJ · step = Jᵀ · residual. A singular Jacobian makes det
    // 0 and the result non-finite.
    const double x_new = x + (m11 * b0 - m01 * b1) / det;
    const double y_new = y + (m00 * b1 - m01 * b0) / det;
    const bool done = Converged(x_new, x, y_new, y);
    x = x_new;
    y = y_new;
    if (done) break;
  }
  *x_out = x;
  *y_out = y;
}

}  // namespace

void FPP_UndistortFixedPoint(const double* a, double xd, double yd, double* x_out, double* y_out) {
  double x = xd;
  double y = yd;
  for (int i = 0; i < kFixedPointIterations; ++i) {
    const double r2 = x * x + y * y;
    const double radial = 1 + r2 * (a[0] + r2 * (a[1] + r2 * (a[2] + r2 * (a[3] + r2 * a[4]))));
    const double ta = a[5] + a[7] * r2;
    const double tb = a[6] + a[8] * r2;
    const double x_new = (xd - ta * (2 * x * x + r2) - tb * 2 * x * y - (a[9] * r2 + a[11] * r2 * r2)) / radial;
    const double y_new = (yd - tb * (2 * y * y + r2) - ta * 2 * x * y - (a[10] * r2 + a[12] * r2 * r2)) / radial;
    const bool done = Converged(x_new, x, y_new, y);
    x = x_new;
    y = y_new;
    if (done) break;
  }
  *x_out = x;
  *y_out = y;
}

// The polynomial is linear in its coefficients, so each sample yields two linear equations, one
// for x and one for y. Sampling every second row and column turns 640 x 480 pixels into 76800
// samples and 153600 equations.
void FPP_FitUndistortion(int width, int height, const double* intrinsics, const double* distortion,
                         double* undistortion) {
  // The normal equations are accumulated sample by sample, so no per-sample rows are stored.
  NormalEquations13 normal;
  for (int row = 0; row < height; row += 2) {
    for (int column = 0; column < width; column += 2) {
      double xd, yd;
      FPP_NormalizePixel(intrinsics, column, row, &xd, &yd);
      double x, y;
      UndistortNewton(distortion, xd, yd, &x, &y);
      const double r2 = xd * xd + yd * yd;
      const double r4 = r2 * r2;
      const double r6 = r4 * r2;
      const double r8 = r4 * r4;
      const double r10 = r8 * r2;
      // Entry i is what coefficient a[i] multiplies in the x output of FPP_ApplyLens, taken at the
      // distorted point. The zeros belong to a[10] and a[12], which act on y only.
      const double x_row[13] = {
          xd * r2,          xd * r4, xd * r6, xd * r8, xd * r10, 2 * xd * xd + r2, 2 * xd * yd, (2 * xd * xd + r2) * r2,
          2 * xd * yd * r2, r2,      0,       r4,      0};
      const double y_row[13] = {yd * r2,
                                yd * r4,
                                yd * r6,
                                yd * r8,
                                yd * r10,
                                2 * xd * yd,
                                2 * yd * yd + r2,
                                2 * xd * yd * r2,
                                (2 * yd * yd + r2) * r2,
                                0,
                                r2,
                                0,
                                r4};
      // The polynomial's leading 1 contributes xd itself, which carries no unknown and so moves to
      // the right-hand side.
      normal.Add(x_row, x - xd);
      normal.Add(y_row, y - yd);
    }
  }
  normal.Solve(undistortion);
}

}  // namespace Zelk
