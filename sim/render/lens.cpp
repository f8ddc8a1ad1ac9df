/*
 * Converts points between pixels and normalised coordinates, and between undistorted and distorted
 * ones. Undistort has no formula of its own: it searches for the point that Distort carries to the
 * target, calling Distort for both the error and its slopes. The pixel conversions undo each other
 * and apply no distortion.
 */
#include "sim/render/lens.h"

#include <cmath>

namespace Zelk::Sim {

void Distort(const LensCoefficients& a, double x, double y, double* xd, double* yd) {
  const double r2 = x * x + y * y;
  const double r4 = r2 * r2;
  // Nested form of 1 + a0·r² + a1·r⁴ + … + a4·r¹⁰.
  const double radial = 1.0 + r2 * (a[0] + r2 * (a[1] + r2 * (a[2] + r2 * (a[3] + r2 * a[4]))));
  const double ta = a[5] + a[7] * r2;
  const double tb = a[6] + a[8] * r2;
  *xd = x * radial + ta * (2.0 * x * x + r2) + tb * 2.0 * x * y + a[9] * r2 + a[11] * r4;
  *yd = y * radial + tb * (2.0 * y * y + r2) + ta * 2.0 * x * y + a[10] * r2 + a[12] * r4;
}

bool Undistort(const LensCoefficients& d, double xd, double yd, double* x_out, double* y_out) {
  double x = xd;
  double y = yd;
  for (int i = 0; i < 60; ++i) {
    double fx = 0.0;
    double fy = 0.0;
    Distort(d, x, y, &fx, &fy);
    const double ex = fx - xd;
    const double ey = fy - yd;
    if (std::fabs(ex) < 1e-16 && std::fabs(ey) < 1e-16) break;
    // Central differences are exact enough here: the polynomial is smooth and of low degree.
    const double h = 1e-7;
    double px = 0.0, py = 0.0, mx = 0.0, my = 0.0;
    Distort(d, x + h, y, &px, &py);
    Distort(d, x - h, y, &mx, &my);
    const double j00 = (px - mx) / (2 * h), j10 = (py - my) / (2 * h);
    Distort(d, x, y + h, &px, &py);
    Distort(d, x, y - h, &mx, &my);
    const double j01 = (px - mx) / (2 * h), j11 = (py - my) / (2 * h);
    const double det = j00 * j11 - j01 * j10;
    // Written as a negation so that a NaN determinant fails too. The outputs are left untouched on
    // this path.
    if (!(std::fabs(det) > 1e-12)) return false;
    x -= (j11 * ex - j01 * ey) / det;
    y -= (j00 * ey - j10 * ex) / det;
  }
  // The last step moved the point after its error was measured, so it is measured again. The limit
  // is looser than the loop's, which rounding may keep out of reach.
  double fx = 0.0;
  double fy = 0.0;
  Distort(d, x, y, &fx, &fy);
  *x_out = x;
  *y_out = y;
  return std::fabs(fx - xd) < 1e-12 && std::fabs(fy - yd) < 1e-12;
}

// y comes first because the skew term of x needs it.
void PixelToNormalised(const Intrinsics& k, double u, double v, double* x, double* y) {
  *y = (v - k.cy) / k.fy;
  *x = (u - k.cx - k.skew * *y) / k.fx;
}

void NormalisedToPixel(const Intrinsics& k, double x, double y, double* u, double* v) {
  *u = k.fx * x + k.skew * y + k.cx;
  *v = k.fy * y + k.cy;
}

bool HasDistortion(const LensCoefficients& d) {
  for (double c : d) {
    if (c != 0.0) return true;
  }
  return false;
}

}  // namespace Zelk::Sim
