#pragma once

namespace Zelk {

// All functions work in place on an organised map of width × height points (x, y, z interleaved,
// row-major); a point without z is invalid and a removed point gets NaN in x, y and z. Distances are
// in the map's unit. An empty map, or one without valid points, is left as it is.

// Removes every point whose eight-neighbourhood (weights 1 for the four direct neighbours, 0.5 for
// the diagonals) has no point, or a weighted mean squared distance of at least distance².
void RemoveIsolatedPoints(double* point_map, int width, int height, double distance);

// Removes isolated points, then every cluster of fewer than `min_points` points, where a cluster
// joins pixels adjacent by index (up, left, right, down) that lie closer than `distance`. The
// labelling runs on horizontal strips, one per thread (see ClusterStripCount), joined along the
// strip seams afterwards, where points exactly `distance` apart still join.
void RemoveSmallClusters(double* point_map, int width, int height, int min_points, int requested_threads,
                         double distance);

// The number of strips RemoveSmallClusters labels in parallel: the requested threads, at most the
// machine's hardware threads (0 counts as 1) and at most height / 2, so that every strip has a
// first and a last row of its own to meet its neighbours at; at least 1.
int ClusterStripCount(int requested_threads, unsigned int hardware_threads, int height);

// RemoveSmallClusters with the strip count given directly (limited to height / 2, at least 1).
void RemoveSmallClustersOnStrips(double* point_map, int width, int height, int min_points, int strips, double distance);

// Typical distance between neighbouring points: the median over a coarse grid (fewer than 512 × 512
// samples) of the distances from each valid sample to its valid upper and left neighbours; 0 when
// no pair was found.
double EstimatePointSpacing(const double* point_map, int width, int height);

// Second estimate: the most frequent distance (to the next pixel index and to the pixel below) in a
// histogram of bins 1 / scale wide; −1 for an empty map, a non-positive scale or no pair at all.
double EstimatePointSpacingByMode(const double* point_map, int width, int height, double scale);

}  // namespace Zelk
