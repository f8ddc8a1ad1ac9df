/*
 * Cleans, smooths and thins point maps whose points lie on a pixel grid: the grid window picks
 * candidate neighbours, and their 3D distance decides how they count. The neighbour filter turns
 * three planes into an interleaved map with NaN for dropped points. Smoothing and thinning work on
 * interleaved maps, derive a mask from z when given none, and copy the input first when asked to
 * work in place.
 */
#include "reconstruction/point_map_filters.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <vector>

namespace Zelk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMinNeighbourThreshold = 5.0;

// A width or height below 1 gives 0 pixels, so the loops do nothing. Widening before the product
// keeps large maps from overflowing int.
std::size_t Pixels(int width, int height) {
  return (width < 1 || height < 1) ? 0 : static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

double RoundHalfAway(double v) { return v < 0 ? std::trunc(v - 0.5) : std::trunc(v + 0.5); }

double SquaredDistance(const double* a, const double* b) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// Only z is tested, so a point whose x or y alone is NaN still counts as valid here, unlike in
// FilterByNeighbourDistance.
std::vector<std::uint8_t> MaskFromDepth(const double* map, std::size_t n) {
  std::vector<std::uint8_t> mask(n);
  for (std::size_t p = 0; p < n; ++p) mask[p] = std::isnan(map[3 * p + 2]) ? 0 : 1;
  return mask;
}

}  // namespace

void FilterByNeighbourDistance(const double* xyz_planes, double* point_map, int width, int height, int window_size,
                               double threshold) {
  const std::size_t n = Pixels(width, height);
  const double* xs = xyz_planes;
  const double* ys = xyz_planes + n;
  const double* zs = xyz_planes + 2 * n;
  // An even size acts as the next smaller odd one: 4 gives h = 1, a 3 x 3 window. Size 1 has no
  // neighbours, so every point becomes NaN.
  const int h = (window_size - 1) / 2;
  auto valid = [&](std::size_t i) { return !std::isnan(xs[i]) && !std::isnan(ys[i]) && !std::isnan(zs[i]); };
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t p = 0; p < static_cast<std::ptrdiff_t>(n); ++p) {
    double* out = point_map + 3 * p;
    const std::size_t i = static_cast<std::size_t>(p);
    bool keep = false;
    if (valid(i)) {
      const int r = static_cast<int>(p / width);
      const int c = static_cast<int>(p % width);
      double sum = 0;
      int count = 0;
      for (int dr = -h; dr <= h; ++dr) {
        const int rr = r + dr;
        if (rr < 0 || rr >= height) continue;
        for (int dc = -h; dc <= h; ++dc) {
          const int cc = c + dc;
          if ((dr == 0 && dc == 0) || cc < 0 || cc >= width) continue;
          const std::size_t j = static_cast<std::size_t>(rr) * width + cc;
          if (!valid(j)) continue;
          const double dx = xs[j] - xs[i], dy = ys[j] - ys[i], dz = zs[j] - zs[i];
          sum += std::sqrt(dx * dx + dy * dy + dz * dz);
          ++count;
        }
      }
      // Invalid neighbours are left out of the mean rather than failing the point; a point with no
      // valid neighbour at all is dropped.
      keep = count > 0 && sum / count <= threshold;
    }
    if (keep) {
      out[0] = xs[i];
      out[1] = ys[i];
      out[2] = zs[i];
    } else {
      out[0] = out[1] = out[2] = kNaN;
    }
  }
}

double NeighbourDistanceThreshold(int filter_range) {
  return std::max(kMinNeighbourThreshold, 5.0 * (30 - filter_range));
}

void SmoothPointMap(const double* in, double* out, int width, int height, const std::uint8_t* mask, int radius_pixels,
                    double point_distance, double metric_radius, double strength, int kernel_type) {
  if (radius_pixels < 1 && metric_radius <= 0) throw std::invalid_argument("smooth radius should be positive");
  if (point_distance <= 0) throw std::invalid_argument("point cloud distance should be positive");
  const std::size_t n = Pixels(width, height);
  std::vector<std::uint8_t> own_mask;
  if (mask == nullptr) {
    own_mask = MaskFromDepth(in, n);
    mask = own_mask.data();
  }
  std::vector<double> copy;
  // Later windows still need the original neighbours, and other threads read them too, so working
  // in place needs a copy. Only equal pointers are recognised; partly overlapping buffers are not.
  if (in == out) {
    copy.assign(in, in + 3 * n);
    in = copy.data();
  }
  // With a metric radius of 1.0 and a point distance of 0.4, 2.5 rounds to 3 and the window
  // reaches 4 pixels each way.
  const int radius =
      radius_pixels >= 1 ? radius_pixels : static_cast<int>(RoundHalfAway(metric_radius / point_distance)) + 1;
  const double rho = radius * point_distance;
  // Strength widens both kernels: from 0 to 1, the cut-off rho0 grows from rho to 4 rho and the
  // Gaussian's sigma rho1 from rho / 5 to rho. The pixel window stays the same.
  const double rho0 = rho / (0.75 * (1 - strength) + 0.25);
  const double rho1 = rho / (4 * (1 - strength) + 1);
  const double rho0_sq = rho0 * rho0;
  const double gauss = -1.0 / (2 * rho1 * rho1);
#pragma omp parallel for schedule(static)
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      const std::size_t i = static_cast<std::size_t>(r) * width + c;
      const double* centre = in + 3 * i;
      double* target = out + 3 * i;
      if (mask[i] == 0) {
        target[0] = centre[0];
        target[1] = centre[1];
        target[2] = centre[2];
        continue;
      }
      double sx = 0, sy = 0, sz = 0, sw = 0;
      const int r0 = std::max(0, r - radius), r1 = std::min(height - 1, r + radius);
      const int c0 = std::max(0, c - radius), c1 = std::min(width - 1, c + radius);
      for (int rr = r0; rr <= r1; ++rr)
        for (int cc = c0; cc <= c1; ++cc) {
          const std::size_t j = static_cast<std::size_t>(rr) * width + cc;
          if (mask[j] == 0) continue;
          const double* q = in + 3 * j;
          double w = 1.0;
          // The centre keeps weight 1 and the other weights are not negative, so sw is at least 1
          // for valid points and the division below needs no guard.
          if (j != i) {
            const double d2 = SquaredDistance(q, centre);
            if (kernel_type == 0) {
              if (d2 > rho0_sq) continue;
              w = 1 - d2 / rho0_sq;
            } else if (kernel_type == 1) {
              w = std::exp(d2 * gauss);
            }
          }
          sx += w * q[0];
          sy += w * q[1];
          sz += w * q[2];
          sw += w;
        }
      target[0] = sx / sw;
      target[1] = sy / sw;
      target[2] = sz / sw;
    }
  }
}

void DownsamplePointMap(const double* in, double* out, int width, int height, const std::uint8_t* mask, int mode,
                        double sample_distance, double point_distance, double fill) {
  if (sample_distance <= 0 || point_distance <= 0)
    throw std::invalid_argument("sample distance and point distance should be positive");
  const std::size_t n = Pixels(width, height);
  std::vector<std::uint8_t> own_mask;
  if (mask == nullptr) {
    own_mask = MaskFromDepth(in, n);
    mask = own_mask.data();
  }
  std::vector<double> copy;
  if (in == out) {
    copy.assign(in, in + 3 * n);
    in = copy.data();
  }
  // The window in pixels that is searched for close points: a sample distance of 2.0 at a point
  // distance of 0.5 gives 4 + 1 = 5. Points further off in the grid are not found, however close
  // in space.
  const int e = static_cast<int>(RoundHalfAway(sample_distance / point_distance)) + 1;
  const double sd2 = sample_distance * sample_distance;
  // Two masks with separate roles: active says which pixels may still represent others, while mask
  // stays unchanged and says which points may enter a mean.
  std::vector<std::uint8_t> active(mask, mask + n);
  // Sequential: whether a pixel still represents others depends on every earlier one.
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      const std::size_t i = static_cast<std::size_t>(r) * width + c;
      double* target = out + 3 * i;
      if (active[i] == 0) {
        target[0] = target[1] = target[2] = fill;
        continue;
      }
      const double* centre = in + 3 * i;
      double sx = centre[0], sy = centre[1], sz = centre[2], sw = 1.0;
      const int r0 = std::max(0, r - e), r1 = std::min(height - 1, r + e);
      const int c0 = std::max(0, c - e), c1 = std::min(width - 1, c + e);
      for (int rr = r0; rr <= r1; ++rr)
        for (int cc = c0; cc <= c1; ++cc) {
          const std::size_t j = static_cast<std::size_t>(rr) * width + cc;
          // Tests mask, not active, so a point already represented can count again. With points at
          // 0, 0.6 and 1.2 and a sample distance of 1, the first clears the second, yet the third
          // still averages it in.
          if (j == i || mask[j] == 0) continue;
          const double* q = in + 3 * j;
          const double d2 = SquaredDistance(q, centre);
          // Written as a negated test so that a NaN distance is skipped as well.
          if (!(d2 < sd2)) continue;
          active[j] = 0;
          const double w = mode == 0 ? 1 - d2 / sd2 : 1.0;
          sx += w * q[0];
          sy += w * q[1];
          sz += w * q[2];
          sw += w;
        }
      if (mode == 1) {
        target[0] = centre[0];
        target[1] = centre[1];
        target[2] = centre[2];
      } else {
        target[0] = sx / sw;
        target[1] = sy / sw;
        target[2] = sz / sw;
      }
    }
  }
}

}  // namespace Zelk
