/*
 * Finds the first surface along a ray by testing every plane, sphere and box in the scene. Each
 * shape test proposes one distance and a normal, and Consider alone applies the distance limits,
 * keeps the nearest and turns the normal towards the origin. Directions need not be unit length,
 * so distances are multiples of the direction: with a ray drawn from projector to point, 1 is the
 * point itself.
 */
#include "sim/render/scene_hit.h"

#include <cmath>

namespace Zelk::Sim {
namespace {

// The distance may come out negative, for a plane behind the origin; Consider drops it.
bool HitPlane(const PlaneSurface& s, const Eigen::Vector3d& o, const Eigen::Vector3d& d, double* t,
              Eigen::Vector3d* n) {
  const double denom = s.normal.dot(d);
  if (std::fabs(denom) < 1e-15) return false;
  *t = s.normal.dot(s.point - o) / denom;
  *n = s.normal;
  return true;
}

bool HitSphere(const SphereSurface& s, const Eigen::Vector3d& o, const Eigen::Vector3d& d, double t_min, double* t,
               Eigen::Vector3d* n) {
  const Eigen::Vector3d oc = o - s.centre;
  const double a = d.squaredNorm();
  const double b = oc.dot(d);
  const double c = oc.squaredNorm() - s.radius * s.radius;
  const double disc = b * b - a * c;
  if (disc < 0.0) return false;
  const double root = std::sqrt(disc);
  // The numerically stable pair of roots.
  const double q = b > 0 ? -(b + root) : -(b - root);
  double t0 = q / a;
  double t1 = q != 0.0 ? c / q : t0;
  if (t0 > t1) std::swap(t0, t1);
  *t = t0 > t_min ? t0 : t1;
  *n = (o + *t * d - s.centre) / s.radius;
  return true;
}

// Intersects the ray with the three pairs of faces in the box's own axes: near is the last entry,
// far the first exit, and the ray misses when near exceeds far. From inside the box, near lies
// behind the origin and the exit face is used.
bool HitBox(const BoxSurface& s, const Eigen::Vector3d& o, const Eigen::Vector3d& d, double t_min, double* t,
            Eigen::Vector3d* n) {
  const Eigen::Vector3d lo = s.rotation.transpose() * (o - s.centre);
  const Eigen::Vector3d ld = s.rotation.transpose() * d;
  double near = -INFINITY, far = INFINITY;
  int near_axis = -1, far_axis = -1;
  for (int i = 0; i < 3; ++i) {
    // A ray parallel to a pair of faces hits neither, and dividing could give NaN for an origin
    // lying on a face.
    if (std::fabs(ld[i]) < 1e-300) {
      if (std::fabs(lo[i]) > s.half_size[i]) return false;
      continue;
    }
    double a = (-s.half_size[i] - lo[i]) / ld[i];
    double b = (s.half_size[i] - lo[i]) / ld[i];
    if (a > b) std::swap(a, b);
    if (a > near) near = a, near_axis = i;
    if (b < far) far = b, far_axis = i;
  }
  if (near > far) return false;
  int axis = near_axis;
  *t = near;
  if (!(near > t_min)) {
    *t = far;
    axis = far_axis;
  }
  if (axis < 0) return false;
  Eigen::Vector3d local = Eigen::Vector3d::Zero();
  local[axis] = 1.0;
  *n = s.rotation * local;
  return true;
}

void Consider(double t, const Eigen::Vector3d& n, double albedo, int surface, const Eigen::Vector3d& o,
              const Eigen::Vector3d& d, double t_min, double t_max, SurfaceHit* best, bool* found) {
  // Both limits are exclusive, and at equal distance the surface tested first stays.
  if (!(t > t_min && t < t_max) || (*found && t >= best->distance)) return;
  *found = true;
  best->distance = t;
  best->point = o + t * d;
  best->normal = n.dot(d) > 0.0 ? -n : n;
  best->albedo = albedo;
  best->surface = surface;
}

}  // namespace

bool NearestHit(const Scene& scene, const Eigen::Vector3d& o, const Eigen::Vector3d& d, double t_min, double t_max,
                SurfaceHit* hit) {
  bool found = false;
  double t = 0.0;
  Eigen::Vector3d n;
  int index = 0;
  for (const PlaneSurface& s : scene.planes) {
    if (HitPlane(s, o, d, &t, &n)) Consider(t, n, s.albedo, index, o, d, t_min, t_max, hit, &found);
    // Counts misses too, so the index is the surface's place in the scene and not among the hits.
    ++index;
  }
  for (const SphereSurface& s : scene.spheres) {
    if (HitSphere(s, o, d, t_min, &t, &n)) Consider(t, n, s.albedo, index, o, d, t_min, t_max, hit, &found);
    ++index;
  }
  for (const BoxSurface& s : scene.boxes) {
    if (HitBox(s, o, d, t_min, &t, &n)) Consider(t, n, s.albedo, index, o, d, t_min, t_max, hit, &found);
    ++index;
  }
  return found;
}

}  // namespace Zelk::Sim
