/*
 * Splits the left pixels by whether the right camera sees the same surface point, then scores a
 * left-organised point map against the true scene for each group. ComparePointMap runs once per
 * group with the other group's points blanked to NaN. Its compared count still includes the hidden
 * pixels, so these are counted separately and subtracted before coverage is worked out again.
 */
#include "sim/render/stereo_check.h"

#include <cmath>
#include <limits>
#include <vector>

namespace Zelk::Sim {
namespace {

constexpr double kSamePoint = 2.0;  // millimetres: a few pixel footprints at the working distance

// Whether the right camera sees `truth` (a point of surface `surface`), with `margin` pixels of that surface
// around its image.
bool SeenByRight(const StereoRenderer& renderer, const TruePoint& truth, int margin) {
  const SceneRenderer& right = renderer.camera(1);
  const CameraRig& cam = right.rig().cameras[1];
  const Eigen::Vector3d local = cam.pose.rotation * truth.point + cam.pose.translation;
  // Written as a negated test so that a NaN depth is rejected along with points at or behind the
  // camera plane.
  if (!(local.z() > 0.0)) return false;
  double xd = 0.0, yd = 0.0, u = 0.0, v = 0.0;
  Distort(cam.distortion, local.x() / local.z(), local.y() / local.z(), &xd, &yd);
  NormalisedToPixel(cam.intrinsics, xd, yd, &u, &v);
  // Pixel centres lie at whole coordinates, so u = 10.6 rounds to column 11. The bounds are tested
  // while the values are still doubles, because casting one outside the int range is undefined.
  const double cu = std::floor(u + 0.5), cv = std::floor(v + 0.5);
  if (!(cu >= margin && cv >= margin && cu < right.width() - margin && cv < right.height() - margin)) return false;
  const int c = static_cast<int>(cu), r = static_cast<int>(cv);
  // When something nearer blocks the view, the right pixel's own surface point lies elsewhere, and
  // the distance between the two exposes it.
  if ((right.PointAt(c, r).point - truth.point).norm() > kSamePoint) return false;
  for (int dr = -margin; dr <= margin; ++dr)
    for (int dc = -margin; dc <= margin; ++dc)
      if (right.PointAt(c + dc, r + dr).surface_index != truth.surface_index) return false;
  return true;
}

}  // namespace

StereoPointMapError CompareStereoPointMap(const StereoRenderer& truth, const double* xyz, int margin) {
  const SceneRenderer& left = truth.camera(0);
  const int w = left.width();
  const int h = left.height();
  const size_t n = static_cast<size_t>(w) * h;
  // One char per pixel lets threads write neighbouring entries; the packed bits of a vector<bool>
  // would race.
  std::vector<char> seen(n, 0);
#pragma omp parallel for schedule(static)
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const TruePoint t = left.PointAt(c, r);
      seen[static_cast<size_t>(r) * w + c] = t.surface && SeenByRight(truth, t, margin) ? 1 : 0;
    }
  // The main check judges the pixels the right camera sees; the others are counted here.
  std::vector<double> visible(xyz, xyz + 3 * n);
  std::vector<double> hidden(3 * n, std::numeric_limits<double>::quiet_NaN());
  for (size_t i = 0; i < n; ++i) {
    if (seen[i]) continue;
    for (int k = 0; k < 3; ++k) {
      hidden[3 * i + k] = visible[3 * i + k];
      visible[3 * i + k] = std::numeric_limits<double>::quiet_NaN();
    }
  }
  StereoPointMapError e;
  e.seen_by_both = ComparePointMap(left, visible.data(), margin);
  const PointMapError only_hidden = ComparePointMap(left, hidden.data(), margin);
  e.hidden_from_right_with_point = only_hidden.reconstructed;
  int hidden_compared = 0;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const size_t i = static_cast<size_t>(r) * w + c;
      if (seen[i]) continue;
      // Compared by the main check when its neighbourhood is lit and of one surface.
      const TruePoint centre = left.PointAt(c, r);
      bool all_lit = true;
      for (int dr = -margin; dr <= margin && all_lit; ++dr)
        for (int dc = -margin; dc <= margin && all_lit; ++dc) {
          const int rr = r + dr, cc = c + dc;
          // Neighbours outside the image are passed over, so a border pixel is judged by the
          // neighbours it has.
          if (rr < 0 || cc < 0 || rr >= h || cc >= w) continue;
          const TruePoint t = left.PointAt(cc, rr);
          all_lit = t.lit && t.surface_index == centre.surface_index;
        }
      hidden_compared += all_lit ? 1 : 0;
    }
  e.hidden_from_right = hidden_compared;
  // Coverage becomes a share of the pixels both cameras see: with 100 compared, 20 hidden and 72
  // reconstructed it is 72 / 80 = 0.9, not 0.72.
  e.seen_by_both.compared -= hidden_compared;
  e.seen_by_both.coverage =
      e.seen_by_both.compared > 0 ? double(e.seen_by_both.reconstructed) / e.seen_by_both.compared : 0.0;
  return e;
}

}  // namespace Zelk::Sim
