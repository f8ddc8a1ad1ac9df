/*
 * Scores a reconstructed point map against the traced scene, pixel by pixel. The renderer must be
 * prepared first, since its size drives the loops and the map is read as three values per pixel.
 * Neighbourhoods decide which pixels count, then the distances are reduced to summary figures. The
 * camera-frame variant changes frame and unit, then runs the same comparison.
 */
#include "sim/render/point_map_check.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Zelk::Sim {

PointMapError ComparePointMap(const SceneRenderer& truth, const double* xyz, int margin, int surface) {
  const int w = truth.width();
  const int h = truth.height();
  std::vector<TruePoint> points(static_cast<size_t>(w) * h);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) points[static_cast<size_t>(r) * w + c] = truth.PointAt(c, r);
  }
  PointMapError e;
  std::vector<double> errors;
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      const size_t i = static_cast<size_t>(r) * w + c;
      bool all_lit = true, all_dark = true;
      for (int dr = -margin; dr <= margin; ++dr) {
        for (int dc = -margin; dc <= margin; ++dc) {
          const int rr = r + dr, cc = c + dc;
          if (rr < 0 || cc < 0 || rr >= h || cc >= w) continue;
          const TruePoint& t = points[static_cast<size_t>(rr) * w + cc];
          // Being lit is not enough: where two lit surfaces meet inside the window, the pixel is
          // left out. Neighbours outside the region are skipped, so border pixels can still count.
          all_lit = all_lit && t.lit && t.surface_index == points[i].surface_index;
          all_dark = all_dark && !t.lit;
        }
      }
      const bool has_point = !std::isnan(xyz[3 * i + 2]);
      if (all_dark) {
        ++e.dark;
        e.dark_with_point += has_point;
      }
      if (!all_lit || (surface >= 0 && points[i].surface_index != surface)) continue;
      ++e.compared;
      if (!has_point) continue;
      ++e.reconstructed;
      const Eigen::Vector3d p(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
      const double d = (p - points[i].point).norm();
      // A point with a z but a NaN x or y becomes infinitely wrong: it counts as gross, and the
      // sort below never sees a NaN.
      errors.push_back(std::isnan(d) ? INFINITY : d);
      e.gross += !(d <= 5.0);
    }
  }
  if (e.compared > 0) e.coverage = double(e.reconstructed) / e.compared;
  if (!errors.empty()) {
    double sum = 0.0;
    for (double d : errors) sum += d * d;
    e.rms = std::sqrt(sum / errors.size());
    std::sort(errors.begin(), errors.end());
    e.largest = errors.back();
    // Picks one sorted error without interpolating: 250 errors give index 247.
    e.p99 = errors[std::min(errors.size() - 1, static_cast<size_t>(0.99 * errors.size()))];
  }
  return e;
}

PointMapError CompareCameraPointMap(const SceneRenderer& truth, const double* xyz_metres, int margin, int surface) {
  // The truth lies in the calibration frame, where the camera's pose maps P to R · P + T.
  const Pose& pose = truth.rig().cameras[static_cast<size_t>(truth.camera_index())].pose;
  const size_t count = static_cast<size_t>(truth.width()) * truth.height();
  std::vector<double> calibration_frame(3 * count);
  for (size_t i = 0; i < count; ++i) {
    const Eigen::Vector3d camera(xyz_metres[3 * i], xyz_metres[3 * i + 1], xyz_metres[3 * i + 2]);
    // Inverts the pose after going to millimetres. A NaN in one coordinate spreads to all three,
    // so a missing point stays missing.
    const Eigen::Vector3d p = pose.rotation.transpose() * (1000.0 * camera - pose.translation);
    for (int k = 0; k < 3; ++k) calibration_frame[3 * i + k] = p[k];
  }
  return ComparePointMap(truth, calibration_frame.data(), margin, surface);
}

}  // namespace Zelk::Sim
