#pragma once

// Organised point maps of analytic surfaces, seen through an ideal pinhole camera at the origin
// looking along +z: pixel (u, v) samples the first hit of the ray through it.

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace Zelk::testing {

using Vec3 = std::array<double, 3>;

struct Pinhole {
  double focal;  // in pixels
  double cx;
  double cy;
};

struct OrganisedMap {
  int width = 0;
  int height = 0;
  std::vector<double> points;  // x, y, z per pixel; NaN where the ray misses

  const double* At(int u, int v) const { return points.data() + 3 * (static_cast<long>(v) * width + u); }
  double* At(int u, int v) { return points.data() + 3 * (static_cast<long>(v) * width + u); }
};

inline double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline Vec3 Normalised(const Vec3& a) {
  const double length = std::sqrt(Dot(a, a));
  return {a[0] / length, a[1] / length, a[2] / length};
}

// Angle between two directions, in degrees.
inline double AngleDegrees(const Vec3& a, const Vec3& b) {
  const double c = Dot(Normalised(a), Normalised(b));
  return std::acos(std::fmax(-1.0, std::fmin(1.0, c))) * 180.0 / 3.14159265358979323846;
}

inline Vec3 Ray(const Pinhole& camera, int u, int v) {
  return {(u - camera.cx) / camera.focal, (v - camera.cy) / camera.focal, 1.0};
}

// `hit` returns the ray parameter of the first intersection, or NaN.
template <typename Hit>
OrganisedMap SampleSurface(const Pinhole& camera, int width, int height, Hit hit) {
  OrganisedMap map{width, height, std::vector<double>(3 * static_cast<std::size_t>(width) * height)};
  for (int v = 0; v < height; ++v) {
    for (int u = 0; u < width; ++u) {
      const Vec3 d = Ray(camera, u, v);
      const double t = hit(d);
      double* p = map.At(u, v);
      for (int k = 0; k < 3; ++k) p[k] = std::isnan(t) ? std::numeric_limits<double>::quiet_NaN() : t * d[k];
    }
  }
  return map;
}

// The plane n · X = offset (n of unit length).
inline OrganisedMap SamplePlane(const Pinhole& camera, int width, int height, const Vec3& n, double offset) {
  return SampleSurface(camera, width, height, [&](const Vec3& d) {
    const double t = offset / Dot(n, d);
    return t > 0 ? t : std::numeric_limits<double>::quiet_NaN();
  });
}

inline OrganisedMap SampleSphere(const Pinhole& camera, int width, int height, const Vec3& centre, double radius) {
  return SampleSurface(camera, width, height, [&](const Vec3& d) {
    const double a = Dot(d, d);
    const double b = Dot(d, centre);
    const double disc = b * b - a * (Dot(centre, centre) - radius * radius);
    if (disc < 0) return std::numeric_limits<double>::quiet_NaN();
    return (b - std::sqrt(disc)) / a;
  });
}

}  // namespace Zelk::testing
