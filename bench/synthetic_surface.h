#pragma once

// A full-sensor organised map for the engine benchmarks: a tilted, rippled surface about 600 mm
// in front of a pinhole camera, with a sprinkling of flying points and small hovering clusters so
// that noise removal has real work to do.

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace Zelk::bench {

inline std::vector<double> SyntheticSurface(int width, int height, bool with_noise) {
  const double focal = 1.2 * width;
  std::vector<double> map(3 * static_cast<std::size_t>(width) * height);
  std::uint32_t state = 12345u;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (int v = 0; v < height; ++v) {
    for (int u = 0; u < width; ++u) {
      const double dx = (u - 0.5 * width) / focal;
      const double dy = (v - 0.5 * height) / focal;
      double t = 600.0 / (1.0 + 0.3 * dx);
      t += 3.0 * std::sin(40.0 * dx) * std::cos(30.0 * dy);
      double* p = map.data() + 3 * (static_cast<std::size_t>(v) * width + u);
      p[0] = t * dx, p[1] = t * dy, p[2] = t;
      if (!with_noise) continue;
      const std::uint32_t roll = next() % 1000;
      if (roll < 5) {
        p[2] -= 50.0;  // flying point
      } else if (roll < 8) {
        p[0] = p[1] = p[2] = std::numeric_limits<double>::quiet_NaN();
      }
    }
  }
  if (with_noise) {
    // Hovering 6 × 6 clusters on a coarse lattice.
    for (int v = 17; v + 6 < height; v += 97) {
      for (int u = 23; u + 6 < width; u += 89) {
        for (int dv = 0; dv < 6; ++dv) {
          for (int du = 0; du < 6; ++du) map[3 * (static_cast<std::size_t>(v + dv) * width + u + du) + 2] -= 40.0;
        }
      }
    }
  }
  return map;
}

}  // namespace Zelk::bench
