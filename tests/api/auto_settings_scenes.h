#pragma once

// Scenes for the automatic capture settings and what the truth says of the levels a setting gives:
// a dark back plane with a bright ball in front of it, and grey surfaces under a tinted light.

#include <zelk/image.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "sim/render/renderer.h"

namespace Zelk::Testing {

// The red, green and blue share of the tinted light.
constexpr double kTint[3] = {1.0, 0.8, 0.5};

// A dark plane behind a bright ball (albedo 1) under the projector's light (camera counts per ms at
// full power on albedo 1).
inline nlohmann::json BrightAndDarkScene(double ball_radius, double dark_albedo, double projector) {
  return {{"scene",
           {{"planes", {{{"point", {0, 0, 620}}, {"normal", {0.15, -0.1, -1}}, {"albedo", dark_albedo}}}},
            {"spheres", {{{"centre", {-10, 5, 540}}, {"radius", ball_radius}, {"albedo", 1.0}}}}}},
          {"light", {{"ambient", 0.5}, {"projector", projector}}}};
}

// Grey surfaces under strong ambient light of the tint.
inline nlohmann::json TintedAmbientLight() {
  return {{"light", {{"ambient", 7.0}, {"projector", 20}, {"tint", {kTint[0], kTint[1], kTint[2]}}}}};
}

// The levels of the scene's objects at one exposure and brightness: the share of the ball's pixels
// whose brightest fringe clips, and each lit plane pixel's fringe amplitude.
struct Levels {
  double bright_clipped = 0.0;
  std::vector<double> dark_amplitudes;

  // The share of the plane's lit pixels whose fringes reach the contrast threshold.
  double DarkUsable(int threshold) const {
    if (dark_amplitudes.empty()) return 0.0;
    const auto usable = std::count_if(dark_amplitudes.begin(), dark_amplitudes.end(),
                                      [threshold](double a) { return a >= std::max(threshold, 1); });
    return static_cast<double>(usable) / static_cast<double>(dark_amplitudes.size());
  }
};

constexpr int kPlane = 0;
constexpr int kBall = 1;

// Full light and no light at one exposure (ms) and brightness (1 to 240), per pixel.
inline void RenderLitAndDark(const Sim::SceneRenderer& truth, int exposure_ms, int brightness,
                             std::vector<std::uint8_t>* lit, std::vector<std::uint8_t>* dark) {
  const std::size_t n = static_cast<std::size_t>(truth.width()) * static_cast<std::size_t>(truth.height());
  Sim::Exposure exposure;
  exposure.exposure_ms = exposure_ms;
  exposure.brightness = brightness / 240.0;
  exposure.gain = 1.0;
  Sim::Pattern white;
  white.kind = Sim::Pattern::Kind::White;
  Sim::Pattern black;
  black.kind = Sim::Pattern::Kind::Black;
  lit->resize(n);
  dark->resize(n);
  truth.RenderImage(white, exposure, 0, lit->data());
  truth.RenderImage(black, exposure, 0, dark->data());
}

inline Levels MeasureLevels(const Sim::SceneRenderer& truth, int exposure_ms, int brightness) {
  std::vector<std::uint8_t> lit;
  std::vector<std::uint8_t> dark;
  RenderLitAndDark(truth, exposure_ms, brightness, &lit, &dark);
  Levels levels;
  int ball = 0;
  int clipped = 0;
  for (int r = 0; r < truth.height(); ++r) {
    for (int c = 0; c < truth.width(); ++c) {
      const Sim::TruePoint p = truth.PointAt(c, r);
      if (!p.lit) continue;
      const std::size_t i = static_cast<std::size_t>(r) * static_cast<std::size_t>(truth.width()) + c;
      if (p.surface_index == kBall) {
        ++ball;
        clipped += lit[i] >= 255 ? 1 : 0;
      } else if (p.surface_index == kPlane) {
        levels.dark_amplitudes.push_back((lit[i] - dark[i]) / 2.0);
      }
    }
  }
  levels.bright_clipped = ball == 0 ? 1.0 : static_cast<double>(clipped) / ball;
  return levels;
}

// The share of lit pixels of both objects that at least one of the exposures shows unclipped with
// fringes reaching the threshold.
inline double Coverage(const Sim::SceneRenderer& truth, const std::vector<int>& exposures, int brightness,
                       int threshold) {
  const std::size_t n = static_cast<std::size_t>(truth.width()) * static_cast<std::size_t>(truth.height());
  std::vector<bool> covered(n, false);
  for (const int exposure : exposures) {
    std::vector<std::uint8_t> lit;
    std::vector<std::uint8_t> dark;
    RenderLitAndDark(truth, exposure, brightness, &lit, &dark);
    for (std::size_t i = 0; i < n; ++i) {
      if (lit[i] < 255 && (lit[i] - dark[i]) / 2.0 >= std::max(threshold, 1)) covered[i] = true;
    }
  }
  int pixels = 0;
  int served = 0;
  for (int r = 0; r < truth.height(); ++r) {
    for (int c = 0; c < truth.width(); ++c) {
      const Sim::TruePoint p = truth.PointAt(c, r);
      if (!p.lit || p.surface_index < 0) continue;
      ++pixels;
      served += covered[static_cast<std::size_t>(r) * static_cast<std::size_t>(truth.width()) + c] ? 1 : 0;
    }
  }
  return pixels == 0 ? 0.0 : static_cast<double>(served) / pixels;
}

// The exposures an HDR setting chose: its list, or the single 3D exposure when HDR is off.
template <class Options>
std::vector<int> HdrExposures(const Options& o) {
  if (o.hdr_exposure_times == 0) return {o.exposure_time_3d};
  return std::vector<int>(o.hdr_exposuretime_content, o.hdr_exposuretime_content + o.hdr_exposure_times);
}

// (largest − smallest) / largest of the blue, green and red means of a BGR8 image.
inline double ChannelSpread(Image image) {
  const Size size = image.GetSize();
  const std::uint8_t* data = image.GetDataPtr();
  if (data == nullptr || image.GetType() != ImageType::BGR8) return -1.0;
  double sums[3] = {0.0, 0.0, 0.0};
  const std::size_t n = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
  for (std::size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) sums[c] += data[3 * i + static_cast<std::size_t>(c)];
  }
  const double largest = std::max({sums[0], sums[1], sums[2]});
  const double smallest = std::min({sums[0], sums[1], sums[2]});
  return largest > 0.0 ? (largest - smallest) / largest : -1.0;
}

}  // namespace Zelk::Testing
