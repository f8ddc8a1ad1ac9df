#pragma once

namespace Zelk {

// Depth arrays hold width * height doubles, point maps width * height (x, y, z) triples; NaN
// marks a missing value. The filters only ever turn values into NaN or smooth valid ones.

// Valid depths outside [z_min, z_max] become NaN in `out`, others are copied; invalid entries
// of `out` are not written. In and out may be the same array.
void TruncateZ(const double* in, int width, int height, double z_min, double z_max, double* out);

// For every point with a valid z, z' = third row of `rotation` . (x, y, z) + translation[2];
// outside [z_min, z_max] all three outputs become NaN. Nothing else is written.
void TruncateZInFrame(const double* x_in, const double* y_in, const double* z_in, const double* rotation,
                      const double* translation, int width, int height, double z_min, double z_max, double* x_out,
                      double* y_out, double* z_out);

// Edge-preserving smoothing of a depth array into a distinct `out`, which must hold the
// unfiltered depths: where no neighbour lies within 3 depth sigmas the value stays.
void BilateralFilterDepth(const double* in, int width, int height, int kernel_size, double depth_sigma,
                          double space_sigma, double* out);

// The bilateral filter of the z channel; x and y are copied. In and out may be the same map.
void BilateralFilterPointMap(const double* in, int width, int height, int kernel_size, double depth_sigma,
                             double space_sigma, double* out);

}  // namespace Zelk
