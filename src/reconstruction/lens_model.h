#pragma once

namespace Zelk {

// The three below are inline because per-pixel and per-point loops call them millions of times.

// The 13-coefficient lens polynomial a0 ... a12 applied to normalised coordinates: with the
// distortion coefficients it maps undistorted to distorted coordinates, with the fitted
// undistortion coefficients (approximately) the other way.
inline void FPP_ApplyLens(const double* a, double x, double y, double* x_out, double* y_out) {
  const double r2 = x * x + y * y;
  const double radial = 1 + r2 * (a[0] + r2 * (a[1] + r2 * (a[2] + r2 * (a[3] + r2 * a[4]))));
  const double ta = a[5] + a[7] * r2;
  const double tb = a[6] + a[8] * r2;
  *x_out = x * radial + ta * (2 * x * x + r2) + tb * 2 * x * y + a[9] * r2 + a[11] * r2 * r2;
  *y_out = y * radial + tb * (2 * y * y + r2) + ta * 2 * x * y + a[10] * r2 + a[12] * r2 * r2;
}

// Pixel (column, row) to normalised coordinates with intrinsics fx, fy, skew, cx, cy.
inline void FPP_NormalizePixel(const double* intrinsics, double column, double row, double* x, double* y) {
  const double fx = intrinsics[0], fy = intrinsics[1], skew = intrinsics[2], cx = intrinsics[3], cy = intrinsics[4];
  const double yn = (row - cy) / fy;
  *y = yn;
  *x = (column - cx - skew * yn) / fx;
}

// Normalises a pixel and maps it through the lens polynomial with `coefficients`.
inline void FPP_PixelToNormalized(double* x, double* y, const double* intrinsics, const double* coefficients,
                                  double column, double row) {
  double xn, yn;
  FPP_NormalizePixel(intrinsics, column, row, &xn, &yn);
  FPP_ApplyLens(coefficients, xn, yn, x, y);
}

// Inverts the distortion by fixed-point iteration from the distorted coordinates (at most
// 20 steps, relative tolerance 1e-12).
void FPP_UndistortFixedPoint(const double* distortion, double xd, double yd, double* x, double* y);

// The point (X, Y) at calibration-frame depth Z whose camera image lies on the undistorted
// normalised (x, y); a singular system gives non-finite values. Inline, so that per-pixel loops
// over it vectorise.
inline void FPP_BackProject(double x, double y, double z, const double* R, const double* T, double* X, double* Y) {
  const double a00 = x * R[6] - R[0];
  const double a01 = x * R[7] - R[1];
  const double a10 = y * R[6] - R[3];
  const double a11 = y * R[7] - R[4];
  const double b0 = (R[2] - x * R[8]) * z + T[0] - x * T[2];
  const double b1 = (R[5] - y * R[8]) * z + T[1] - y * T[2];
  const double det = a00 * a11 - a01 * a10;
  *X = (b0 * a11 - a01 * b1) / det;
  *Y = (a00 * b1 - b0 * a10) / det;
}

// Fits the 13 undistortion coefficients over every second pixel of the image so that the lens
// polynomial with them turns distorted into undistorted normalised coordinates.
void FPP_FitUndistortion(int width, int height, const double* intrinsics, const double* distortion,
                         double* undistortion);

}  // namespace Zelk
