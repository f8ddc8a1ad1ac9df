// The sinusoidal analyser's unwrapping and judging four pixels at a time (AVX2) against two at a
// time (SSE2): every output bit for bit, for every count of pixels left over at the end of a
// span, weak and saturated pixels, invalid phases, both ways of dividing by the coarser fringe
// count and every way of weighting the exposures.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "reconstruction/sinusoidal_fringe_analyser.h"
#include "reconstruction/wide_lanes.h"

namespace Zelk {
namespace {

// Noisy fringes over the columns, the exposure groups ever brighter (the last saturating);
// every fifth row and every seventh column too weak to pass the modulation threshold, and some
// columns without a fringe in one frequency only.
std::vector<std::uint8_t> Stack(const SinusoidalAnalyserParams& a, int width, int height) {
  const std::size_t n = static_cast<std::size_t>(width) * height;
  int total = 0;
  for (int i = 0; i < a.num_frequencies; ++i) total += a.steps[i];
  std::vector<std::uint8_t> stack(static_cast<std::size_t>(total) * a.exposure_count * n);
  std::mt19937 random(static_cast<unsigned>(width));
  std::normal_distribution<double> noise(0.0, 1.5);
  for (int g = 0; g < a.exposure_count; ++g) {
    const double gain = 0.6 + 0.7 * g;
    int image = g * total;
    for (int i = 0; i < a.num_frequencies; ++i) {
      for (int k = 0; k < a.steps[i]; ++k, ++image) {
        for (std::size_t p = 0; p < n; ++p) {
          const int c = static_cast<int>(p % width);
          const int r = static_cast<int>(p / width);
          // Both ends of the range of positions, and beyond, for the borders of the judging.
          const double u = (c - 0.5) / std::max(1, width - 2);
          double b = 75.0;
          if (r % 5 == 4 || c % 7 == 3) b = 0.6;
          if (c % 11 == 5 && i == (c / 11) % a.num_frequencies) b = 0.0;
          const double v =
              gain * (115 + b * std::cos(2 * M_PI * (u * a.fringes[i] + double(k) / a.steps[i]))) + noise(random);
          stack[static_cast<std::size_t>(image) * n + p] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
        }
      }
    }
  }
  return stack;
}

struct Maps {
  std::vector<double> absolute;
  std::vector<double> quality;
  std::vector<std::uint8_t> mask;
};

Maps Decode(SinusoidalFringeAnalyser& analyser, const std::vector<std::uint8_t>& stack, int width, int height,
            bool wide) {
  AllowWideLanes(wide);
  analyser.Decode(stack.data(), width, height);
  const std::size_t n = static_cast<std::size_t>(width) * height;
  Maps m;
  m.absolute.assign(analyser.GetPhaseMap(), analyser.GetPhaseMap() + n);
  m.quality.assign(analyser.GetQualityMap(), analyser.GetQualityMap() + n);
  m.mask.assign(analyser.GetMask(), analyser.GetMask() + n);
  return m;
}

// Widths that leave every count of pixels after the last group of four, in one span and after
// full spans.
void ExpectBothWaysAlike(const SinusoidalAnalyserParams& a) {
  const int widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 31, 255, 256, 257, 258, 259, 260, 263, 517};
  const int height = 5;
  std::size_t trusted = 0;
  std::size_t pixels = 0;
  // One analyser for all: building its phase tables takes longer than the decodes, and a few
  // threads for images of a few rows.
  static SinusoidalFringeAnalyser analyser;
  analyser.params = a;
  const int saved = omp_get_max_threads();
  omp_set_num_threads(2);
  for (int width : widths) {
    const std::vector<std::uint8_t> stack = Stack(a, width, height);
    const Maps narrow = Decode(analyser, stack, width, height, false);
    const Maps wide = Decode(analyser, stack, width, height, true);
    const std::size_t n = static_cast<std::size_t>(width) * height;
    EXPECT_EQ(std::memcmp(narrow.absolute.data(), wide.absolute.data(), n * sizeof(double)), 0) << width;
    EXPECT_EQ(std::memcmp(narrow.quality.data(), wide.quality.data(), n * sizeof(double)), 0) << width;
    EXPECT_EQ(std::memcmp(narrow.mask.data(), wide.mask.data(), n), 0) << width;
    for (std::uint8_t m : wide.mask) trusted += m;
    pixels += n;
  }
  AllowWideLanes(true);
  omp_set_num_threads(saved);
  // The judging both trusts and refuses pixels.
  EXPECT_GT(trusted, 0u);
  EXPECT_LT(trusted, pixels);
}

SinusoidalAnalyserParams Frequencies(std::initializer_list<int> fringes, std::initializer_list<int> steps) {
  SinusoidalAnalyserParams a;
  a.num_frequencies = static_cast<int>(fringes.size());
  std::copy(fringes.begin(), fringes.end(), a.fringes);
  std::copy(steps.begin(), steps.end(), a.steps);
  a.modulation_threshold = 3.0;
  a.quality_threshold = 0.5;
  return a;
}

TEST(SinusoidalFringeWide, OneFrequency) {
  SinusoidalAnalyserParams a = Frequencies({16}, {8});
  a.border_fraction = 0;
  ExpectBothWaysAlike(a);
}

TEST(SinusoidalFringeWide, TwoFrequenciesWithUnitWeight) {
  SinusoidalAnalyserParams a = Frequencies({1, 12}, {4, 8});
  a.exposure_weights[0] = 1;
  ExpectBothWaysAlike(a);
}

// An invalid coarse phase predicts a finer one beyond 2^31: the fringe order is rounded the
// long way in some lanes of a group and the short way in others, and the error of that step
// goes into the quality.
TEST(SinusoidalFringeWide, ThreeFrequenciesWithHugeRatios) {
  SinusoidalAnalyserParams a = Frequencies({1, 30000000, 60000000}, {4, 4, 4});
  a.border_fraction = -1e-6;
  ExpectBothWaysAlike(a);
}

TEST(SinusoidalFringeWide, ThreeFrequenciesOfThreeExposures) {
  SinusoidalAnalyserParams a = Frequencies({1, 8, 40}, {4, 6, 8});
  a.exposure_count = 3;
  ExpectBothWaysAlike(a);
}

// Dividing by 20 and multiplying by the inverse of 1 and 4; a single exposure weight of 4 is
// a multiplication too.
TEST(SinusoidalFringeWide, FourFrequenciesSmoothedWithAPowerOfTwoWeight) {
  SinusoidalAnalyserParams a = Frequencies({1, 4, 20, 100}, {4, 4, 4, 8});
  a.smooth_images = true;
  a.exposure_weights[0] = 4;
  ExpectBothWaysAlike(a);
}

// The range of trusted phases holds the invalid marker; the weight of 3 divides.
TEST(SinusoidalFringeWide, FourFrequenciesWithTheInvalidMarkerInRange) {
  SinusoidalAnalyserParams a = Frequencies({1, 16, 256, 2048}, {4, 4, 4, 8});
  a.quality_threshold = 0;
  ExpectBothWaysAlike(a);
}

TEST(SinusoidalFringeWide, FiveFrequenciesOfTwoExposures) {
  SinusoidalAnalyserParams a = Frequencies({1, 2, 8, 32, 160}, {4, 4, 6, 4, 8});
  a.exposure_count = 2;
  a.smooth_images = true;
  ExpectBothWaysAlike(a);
}

}  // namespace
}  // namespace Zelk
