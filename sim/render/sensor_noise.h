#pragma once

#include <cmath>
#include <cstdint>

namespace Zelk::Sim {

// Counter-based noise: a pure function of (seed, image, pixel), so images come out the same whatever the
// thread count or the order in which they are rendered.
inline uint64_t MixBits(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A standard normal sample (Box-Muller).
inline double GaussianSample(uint64_t seed, uint64_t image, uint64_t pixel) {
  const uint64_t a = MixBits(seed ^ MixBits(image ^ MixBits(pixel)));
  const uint64_t b = MixBits(a);
  const double u1 = (static_cast<double>(a >> 11) + 1.0) * 0x1.0p-53;
  const double u2 = static_cast<double>(b >> 11) * 0x1.0p-53;
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
}

}  // namespace Zelk::Sim
