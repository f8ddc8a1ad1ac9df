/*
 * Cuts depths to a range and smooths them while keeping edges, on plain depth arrays or on
 * interleaved point maps, with NaN as the missing value. The two truncations test each element on
 * its own and can work in place. The bilateral filter reads a window around each pixel, so it
 * needs a separate output; the point map version meets that by running it on extracted copies of
 * the z channel. Rows or points are shared among threads, each writing only its own outputs.
 */
#include "reconstruction/depth_filters.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace Zelk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Zero for an empty or negative size makes the callers' loops run no pass; two negative sides
// would otherwise multiply to a positive count.
std::ptrdiff_t Pixels(int width, int height) {
  return (width < 1 || height < 1) ? 0 : static_cast<std::ptrdiff_t>(width) * height;
}

}  // namespace

void TruncateZ(const double* in, int width, int height, double z_min, double z_max, double* out) {
  if (width < 1 || height < 1) return;
#pragma omp parallel for schedule(static)
  for (int r = 0; r < height; ++r) {
    const std::size_t base = static_cast<std::size_t>(r) * width;
    for (int c = 0; c < width; ++c) {
      const double z = in[base + c];
      if (std::isnan(z)) continue;
      // Both limits are inclusive, and a NaN limit cuts nothing on its side because the comparison
      // is false.
      out[base + c] = (z < z_min || z > z_max) ? kNaN : z;
    }
  }
}

// The rotated depth serves only for the test: surviving points keep their original coordinates,
// and separate outputs must already hold them.
void TruncateZInFrame(const double* x_in, const double* y_in, const double* z_in, const double* rotation,
                      const double* translation, int width, int height, double z_min, double z_max, double* x_out,
                      double* y_out, double* z_out) {
  const std::ptrdiff_t n = Pixels(width, height);
  const double r20 = rotation[6], r21 = rotation[7], r22 = rotation[8], t2 = translation[2];
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t p = 0; p < n; ++p) {
    const double z = z_in[p];
    if (std::isnan(z)) continue;
    const double depth = r20 * x_in[p] + r21 * y_in[p] + r22 * z + t2;
    // A NaN in x or y makes the depth NaN, which fails both comparisons and leaves the point as it
    // is.
    if (depth < z_min || depth > z_max) x_out[p] = y_out[p] = z_out[p] = kNaN;
  }
}

void BilateralFilterDepth(const double* in, int width, int height, int kernel_size, double depth_sigma,
                          double space_sigma, double* out) {
  if (width < 1 || height < 1) return;
  // An even size acts like the next odd one.
  int h = ((kernel_size % 2 != 0) ? kernel_size - 1 : kernel_size) / 2;
  // Sizes 4 and 5 both give h = 2; zero or negative sizes end up as a window of one pixel.
  if (h < 0) h = 0;
  const int span = 2 * h + 1;
  // Distance weights depend on the offset alone, so they are worked out once. For h = 2, offset
  // (-1, 2) is entry 1 * 5 + 4 = 9.
  std::vector<double> spatial(static_cast<std::size_t>(span) * span);
  for (int dr = -h; dr <= h; ++dr)
    for (int dc = -h; dc <= h; ++dc)
      spatial[(dr + h) * span + dc + h] = std::exp(-(dr * dr + dc * dc) / (2 * space_sigma * space_sigma));
  const double range_coefficient = -1.0 / (2 * depth_sigma * depth_sigma);
  const double band = 3 * depth_sigma;
#pragma omp parallel for schedule(static)
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      const std::size_t i = static_cast<std::size_t>(r) * width + c;
      const double d = in[i];
      // Holes stay holes; they are not filled from their neighbours.
      if (std::isnan(d)) {
        out[i] = kNaN;
        continue;
      }
      double sum = 0;
      double weights = 0;
      for (int dr = -h; dr <= h; ++dr) {
        const int rr = r + dr;
        if (rr < 0 || rr >= height) continue;
        for (int dc = -h; dc <= h; ++dc) {
          const int cc = c + dc;
          if (cc < 0 || cc >= width) continue;
          const double g = in[static_cast<std::size_t>(rr) * width + cc];
          // Written as a negated test so that NaN neighbours are skipped too. With d = 100 and a
          // depth sigma of 2, only depths strictly between 94 and 106 count.
          if (!(g > d - band && g < d + band)) continue;
          const double w = std::exp((g - d) * (g - d) * range_coefficient) * spatial[(dr + h) * span + dc + h];
          sum += w * g;
          weights += w;
        }
      }
      // Dividing by the summed weights makes up for neighbours skipped at borders, holes and
      // edges. With a depth sigma of 0 even the centre fails the strict test, and out[i] keeps its
      // earlier value.
      if (weights > 0) out[i] = sum / weights;
    }
  }
}

void BilateralFilterPointMap(const double* in, int width, int height, int kernel_size, double depth_sigma,
                             double space_sigma, double* out) {
  const std::ptrdiff_t n = Pixels(width, height);
  std::vector<double> depth(static_cast<std::size_t>(n));
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t p = 0; p < n; ++p) depth[p] = in[3 * p + 2];
  // Starts as a copy because the filter leaves some entries unwritten.
  std::vector<double> filtered = depth;
  BilateralFilterDepth(depth.data(), width, height, kernel_size, depth_sigma, space_sigma, filtered.data());
#pragma omp parallel for schedule(static)
  // All z values were extracted before this first write to `out`, which is why `in` and `out` may
  // be the same map.
  for (std::ptrdiff_t p = 0; p < n; ++p) {
    out[3 * p] = in[3 * p];
    out[3 * p + 1] = in[3 * p + 1];
    out[3 * p + 2] = filtered[p];
  }
}

}  // namespace Zelk
