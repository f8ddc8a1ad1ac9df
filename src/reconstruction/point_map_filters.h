#pragma once

#include <cstdint>

namespace Zelk {

// Reads X, Y and Z as one block of three width * height planes and writes an interleaved
// point map: a point stays when it and its neighbours in the window_size x window_size
// window are valid and their mean 3D distance is at most `threshold`; every other point is NaN.
void FilterByNeighbourDistance(const double* xyz_planes, double* point_map, int width, int height, int window_size,
                               double threshold);

// The neighbour-distance threshold of a Solo filter-range option (1 to 30): 5 * (30 - range).
// The loosest-but-one setting, 30, would give 0 and delete every point of a real surface, so
// it is held at the threshold of 29.
double NeighbourDistanceThreshold(int filter_range);

// Weighted smoothing of valid points (mask non-zero; without a mask, z not NaN) over a
// window of `radius_pixels` (or metric_radius / point_distance rounded, plus 1, when below
// 1). Kernel 0: 1 - d^2/rho^2; 1: Gaussian; other: plain mean. In and out may coincide.
// Throws std::invalid_argument "smooth radius should be positive" or "point cloud distance
// should be positive".
void SmoothPointMap(const double* in, double* out, int width, int height, const std::uint8_t* mask, int radius_pixels,
                    double point_distance, double metric_radius, double strength, int kernel_type);

// Greedy thinning in scan order: each remaining valid pixel represents the valid pixels closer
// than `sample_distance`, which get `fill`. Mode 0 weighted mean, 1 own point, 2 plain mean.
// In and out may coincide. Throws std::invalid_argument "sample distance and point distance
// should be positive".
void DownsamplePointMap(const double* in, double* out, int width, int height, const std::uint8_t* mask, int mode,
                        double sample_distance, double point_distance, double fill);

}  // namespace Zelk
