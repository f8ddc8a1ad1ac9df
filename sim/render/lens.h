#pragma once

#include <array>

namespace Zelk::Sim {

// Pinhole intrinsics in pixels; pixel centres lie on integer coordinates.
struct Intrinsics {
  double fx = 1000.0;
  double fy = 1000.0;
  double skew = 0.0;
  double cx = 0.0;
  double cy = 0.0;
};

// The 13-coefficient lens polynomial of the calibration texts: radial a0..a4, tangential a5..a8,
// thin prism a9..a12. It maps undistorted to distorted normalised coordinates.
using LensCoefficients = std::array<double, 13>;

void Distort(const LensCoefficients& d, double x, double y, double* xd, double* yd);

// Inverse of Distort by Newton's method, to the last bits of a double for any lens a real camera has.
// Returns false when the iteration does not settle (a polynomial folded over itself).
bool Undistort(const LensCoefficients& d, double xd, double yd, double* x, double* y);

void PixelToNormalised(const Intrinsics& k, double u, double v, double* x, double* y);
void NormalisedToPixel(const Intrinsics& k, double x, double y, double* u, double* v);

bool HasDistortion(const LensCoefficients& d);

}  // namespace Zelk::Sim
