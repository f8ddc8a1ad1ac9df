#include "sim/camera_sdk/common/auto_functions.h"

#include <algorithm>
#include <cmath>

namespace Zelk::Sim {
namespace {

// The largest change of the exposure from one frame to the next.
constexpr double kLargestStep = 4.0;
// Levels at or above this are taken as clipped: they say the frame is too bright but not by how much.
constexpr double kClipped = 250.0;
constexpr double kSettledShare = 0.05;
// Means below this many counts carry no colour to balance.
constexpr double kFaintestChannel = 1.0;

int BayerChannel(int sensor_x, int sensor_y) {
  if ((sensor_y & 1) == 0) return (sensor_x & 1) == 0 ? 0 : 1;
  return (sensor_x & 1) == 0 ? 1 : 2;
}

}  // namespace

double NextAutoExposure(double exposure_us, double mean, double lower, double upper) {
  double factor = kAutoExposureTarget / std::max(mean, 1.0);
  if (mean >= kClipped) factor = 1.0 / kLargestStep;
  factor = std::clamp(factor, 1.0 / kLargestStep, kLargestStep);
  return std::clamp(exposure_us * factor, lower, std::max(lower, upper));
}

bool AutoExposureSettled(double mean) {
  return std::abs(mean - kAutoExposureTarget) <= kSettledShare * kAutoExposureTarget;
}

double FrameMean(const std::vector<uint8_t>& pixels) {
  if (pixels.empty()) return 0.0;
  double sum = 0.0;
  for (const uint8_t v : pixels) sum += v;
  return sum / static_cast<double>(pixels.size());
}

void NextBalanceRatios(const std::vector<uint8_t>& pixels, int width, int height, int offset_x, int offset_y,
                       double ratios[3], double min, double max) {
  double sums[3] = {0.0, 0.0, 0.0};
  double counts[3] = {0.0, 0.0, 0.0};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t v = pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
      // A clipped pixel no longer tells the colour of the light.
      if (v >= kClipped) continue;
      const int c = BayerChannel(x + offset_x, y + offset_y);
      sums[c] += v;
      counts[c] += 1.0;
    }
  }
  double means[3];
  for (int c = 0; c < 3; ++c) means[c] = counts[c] > 0.0 ? sums[c] / counts[c] : 0.0;
  if (means[1] < kFaintestChannel) return;
  for (const int c : {0, 2}) {
    if (means[c] < kFaintestChannel) continue;
    ratios[c] = std::clamp(ratios[c] * means[1] / means[c], min, max);
  }
}

}  // namespace Zelk::Sim
