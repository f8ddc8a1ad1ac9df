#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace Zelk {

inline constexpr double kScenePi = 3.14159265358979323846;

}  // namespace Zelk

namespace Zelk {

// A flat scene lit by vertical sinusoidal fringes, seen by a camera whose response is linear in
// exposure, projector intensity and gain up to the 8-bit limit, where it saturates.
struct FringeScene {
  int width = 96;
  int height = 64;
  std::function<double(int x, int y)> reflectance = [](int, int) { return 1.0; };
  double period = 16;  // fringe period in pixels
  double dc = 0.5;     // projected mean level
  double amplitude = 0.45;
  double scale = 1.0;    // grey levels per ms per intensity unit at reflectance 1
  double ambient = 0.0;  // grey levels per ms without projection

  // Phase shift `shift` (radians) at projector intensity `intensity` and exposure `exposure_ms`.
  std::vector<std::uint8_t> Render(double shift, double intensity, double exposure_ms, double gain = 1.0) const {
    std::vector<std::uint8_t> image(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        image[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
            Pixel(x, y, shift, intensity, exposure_ms, gain);
      }
    }
    return image;
  }

  std::uint8_t Pixel(int x, int y, double shift, double intensity, double exposure_ms, double gain = 1.0) const {
    const double fringe = dc + amplitude * std::cos(2 * kScenePi * x / period - shift);
    const double level = gain * exposure_ms * (intensity * reflectance(x, y) * scale * fringe + ambient);
    return static_cast<std::uint8_t>(std::clamp(std::lround(level), 0L, 255L));
  }

  // `steps` images shifted by 2 pi / steps each, one after the other.
  std::vector<std::uint8_t> RenderStack(int steps, double intensity, double exposure_ms, double gain = 1.0) const {
    std::vector<std::uint8_t> stack;
    for (int k = 0; k < steps; ++k) {
      const std::vector<std::uint8_t> image = Render(2 * kScenePi * k / steps, intensity, exposure_ms, gain);
      stack.insert(stack.end(), image.begin(), image.end());
    }
    return stack;
  }
};

}  // namespace Zelk
