#pragma once

namespace Zelk {

// The 13-coefficient lens polynomial a0 ... a12 applied to normalised coordinates: with the
// distortion coefficients it maps undistorted to distorted coordinates, with the fitted
// undistortion coefficients (approximately) the other way.
void FPP_ApplyLens(const double* a, double x, double y, double* x_out, double* y_out);

// Pixel (column, row) to normalised coordinates with intrinsics fx, fy, skew, cx, cy.
void FPP_NormalizePixel(const double* intrinsics, double column, double row, double* x, double* y);

// Normalises a pixel and maps it through the lens polynomial with `coefficients`.
void FPP_PixelToNormalized(double* x, double* y, const double* intrinsics, const double* coefficients, double column,
                           double row);

// Inverts the distortion by fixed-point iteration from the distorted coordinates (at most
// 20 steps, relative tolerance 1e-12).
void FPP_UndistortFixedPoint(const double* distortion, double xd, double yd, double* x, double* y);

// The point (X, Y) at calibration-frame depth Z whose camera image lies on the undistorted
// normalised (x, y); a singular system gives non-finite values.
void FPP_BackProject(double x, double y, double z, const double* R, const double* T, double* X, double* Y);

// Fits the 13 undistortion coefficients over every second pixel of the image so that the lens
// polynomial with them turns distorted into undistorted normalised coordinates.
void FPP_FitUndistortion(int width, int height, const double* intrinsics, const double* distortion,
                         double* undistortion);

}  // namespace Zelk
