#pragma once

// The Solo depth and back-projection spans (solo_fpp_lanes.inc) compiled for AVX2: four pixels per
// step, the body of the two-pixel SSE2 spans of solo_fpp.cpp. Call them only when UseWideLanes() is
// true. Each does the first multiple of four of `count` pixels and returns how many it did; the
// caller finishes the rest its own way.

namespace Zelk {

// Depths of pixels with x in xs and phase in `phase` from a row's depth model: `poly` holds the
// numerator, numerator * phi, denominator and denominator * phi polynomials in x (degree 4, lowest
// power first); phases not below `phase_limit` give NaN.
int WideDepthSpan(const double (*poly)[5], double divisor, double phase_limit, const double* xs,
                  const double* phase, int count, double* z);

// X and Y of pixels whose undistorted rays are two doubles apart in `rays`, at depths zs, for the
// camera pose R, T; NaN where the depth is NaN.
int WideBackProjectSpan(const double* rays, const double* zs, const double* R, const double* T, int count,
                        double* xs, double* ys);

}  // namespace Zelk
