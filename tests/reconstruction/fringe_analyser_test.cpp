/*
 * Decodes synthetic image stacks whose phase is known and compares the phase, mask and quality
 * maps with it. Stacks are flat byte arrays, image after image, so pixel p of image i sits at i *
 * n + p. One group of tests unwraps several sinusoidal frequencies from coarse to fine, the other
 * joins a Gray-code fringe order with the phase inside the fringe. Parameters have to be set
 * before Decode, and the getters then give the result of the latest call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "reconstruction/gray_code_fringe_analyser.h"
#include "reconstruction/sinusoidal_fringe_analyser.h"

namespace Zelk {
namespace {

// The phase is counted in periods, not radians, and step k adds k / steps of a period. The
// callers' means and amplitudes stay within 30 to 200, so nothing clips and rounding to a byte is
// the only error.
std::uint8_t Sample(double a, double b, double phase, int k, int steps) {
  return static_cast<std::uint8_t>(std::lround(a + b * std::cos(2 * M_PI * (phase + double(k) / steps))));
}

// One row of pixels, pixel p at position u[p] in [0, 1) across the pattern.
std::vector<std::uint8_t> SinusoidalStack(const std::vector<double>& u, const int* fringes, const int* steps,
                                          int frequencies) {
  const std::size_t n = u.size();
  std::vector<std::uint8_t> stack;
  // The images of one frequency stay together, coarsest first, and pixels run fastest. With 4, 4,
  // 4 and 8 steps this gives 20 images.
  for (int f = 0; f < frequencies; ++f)
    for (int k = 0; k < steps[f]; ++k)
      for (std::size_t p = 0; p < n; ++p) stack.push_back(Sample(120, 80, u[p] * fringes[f], k, steps[f]));
  return stack;
}

TEST(SinusoidalFringeAnalyser, UnwrapsFourFrequenciesAcrossThePattern) {
  SinusoidalFringeAnalyser analyser;
  const int fringes[] = {1, 4, 20, 80};
  const int steps[] = {4, 4, 4, 8};
  analyser.params.num_frequencies = 4;
  std::copy(fringes, fringes + 4, analyser.params.fringes);
  std::copy(steps, steps + 4, analyser.params.steps);
  std::vector<double> u;
  // u runs from 0.02 to 0.98, so the finest phase runs from 1.6 to 78.4 of 80 fringes and stays
  // clear of the border.
  for (int i = 0; i < 97; ++i) u.push_back(0.02 + 0.01 * i);
  const std::vector<std::uint8_t> stack = SinusoidalStack(u, fringes, steps, 4);
  const int w = static_cast<int>(u.size()), h = 1;
  analyser.Decode(stack.data(), w, h);
  EXPECT_EQ(analyser.GetKind(), kKindSinusoidal);
  for (int p = 0; p < w; ++p) {
    EXPECT_EQ(analyser.GetMask()[p], 1) << p;
    EXPECT_NEAR(analyser.GetPhaseMap()[p], u[p] * 80, 0.02) << p;
    EXPECT_GT(analyser.GetQualityMap()[p], 0.6);
  }
  // The value is copied before the masked map is requested, so the check compares against the
  // phase as Decode left it. At a trusted pixel the two must be identical.
  const double before = analyser.GetPhaseMap()[10];
  EXPECT_EQ(analyser.GetMaskedPhaseMap()[10], before);
}

TEST(SinusoidalFringeAnalyser, MissingFrequencyOrBorderPhaseIsUntrusted) {
  SinusoidalFringeAnalyser analyser;
  const int fringes[] = {1, 4, 20, 80};
  const int steps[] = {4, 4, 4, 8};
  analyser.params.num_frequencies = 4;
  std::copy(fringes, fringes + 4, analyser.params.fringes);
  std::copy(steps, steps + 4, analyser.params.steps);
  // Pixel 0 inside the range, pixel 1 near the start (phase 0.4 < 0.8), pixel 2 without
  // modulation in the 20-fringe images.
  std::vector<std::uint8_t> stack = SinusoidalStack({0.3, 0.005, 0.3}, fringes, steps, 4);
  // Eight images come before the 20-fringe group (4 + 4), and each has 3 pixels, so (8 + k) * 3 +
  // 2 is pixel 2 in step k. Equal samples in all four steps leave no fringe to measure.
  for (int k = 0; k < 4; ++k) stack[(8 + k) * 3 + 2] = 100;
  const int w = 3, h = 1;
  analyser.Decode(stack.data(), w, h);
  EXPECT_EQ(analyser.GetMask()[0], 1);
  EXPECT_NEAR(analyser.GetPhaseMap()[0], 24.0, 0.02);
  for (int p : {1, 2}) {
    EXPECT_EQ(analyser.GetMask()[p], 0) << p;
    EXPECT_EQ(analyser.GetPhaseMap()[p], kInvalidPhase) << p;
  }
}

TEST(SinusoidalFringeAnalyser, QualityEqualToThresholdIsNotTrusted) {
  SinusoidalFringeAnalyser analyser;
  analyser.params.num_frequencies = 1;
  analyser.params.fringes[0] = 1;
  analyser.params.steps[0] = 4;
  // The phase here is exactly 0, which a border margin above zero would reject, hiding what the
  // quality threshold does.
  analyser.params.border_fraction = 0;
  // Samples 200, 100, 0, 100 fit exactly: quality 1, which a threshold of 1 does not pass.
  const std::vector<std::uint8_t> stack = {200, 100, 0, 100};
  const int one = 1;
  analyser.params.quality_threshold = 1.0;
  analyser.Decode(stack.data(), one, one);
  EXPECT_EQ(analyser.GetQualityMap()[0], 1.0);
  EXPECT_EQ(analyser.GetMask()[0], 0);
  analyser.params.quality_threshold = 0.99;
  analyser.Decode(stack.data(), one, one);
  EXPECT_EQ(analyser.GetMask()[0], 1);
  EXPECT_EQ(analyser.GetPhaseMap()[0], 0.0);
}

TEST(SinusoidalFringeAnalyser, RefusesCoarsestFrequencyOtherThanOneFringe) {
  SinusoidalFringeAnalyser analyser;
  // Unwrapping starts from a phase that is unique across the whole pattern. With two fringes the
  // same phase would occur at two positions.
  analyser.params.fringes[0] = 2;
  std::vector<std::uint8_t> stack(20, 0);
  const int one = 1;
  // The message text is checked too, so the exception is caught by hand, and ADD_FAILURE reports
  // the case where nothing is thrown.
  try {
    analyser.Decode(stack.data(), one, one);
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "phase_shift_step not handled!!!");
  }
  // The first frequency is made valid again so that the count of 6 is the only thing left to
  // refuse.
  analyser.params.fringes[0] = 1;
  analyser.params.num_frequencies = 6;
  EXPECT_THROW(analyser.Decode(stack.data(), one, one), std::range_error);
}

// A position in fringes, split into the whole fringe number and the fraction phi in [0, 1) within
// that fringe.
struct GrayPixel {
  int order;
  double phi;
};

// gray_bits Gray-code images then `steps` phase images. The code counts half periods.
std::vector<std::uint8_t> GrayStack(const std::vector<GrayPixel>& pixels, int bits, int steps) {
  const std::size_t n = pixels.size();
  std::vector<std::uint8_t> stack((bits + steps) * n);
  for (std::size_t p = 0; p < n; ++p) {
    // Counting half periods makes the lowest bit tell which half of the fringe a pixel is in. For
    // order 5, phi 0.9 gives floor(11.8) = 11 and phi 0.1 gives 10; both halve to order 5. Order
    // 63 with phi 0.6 gives 127, the largest value 7 bits hold.
    const std::uint32_t v = static_cast<std::uint32_t>(std::floor(2 * (pixels[p].order + pixels[p].phi)));
    const std::uint32_t gray = v ^ (v >> 1);
    // Image 0 carries the most significant bit. The levels 200 and 20 lie on either side of the
    // phase images' mean of 110.
    for (int b = 0; b < bits; ++b) stack[b * n + p] = (gray >> (bits - 1 - b)) & 1 ? 200 : 20;
    for (int k = 0; k < steps; ++k) stack[(bits + k) * n + p] = Sample(110, 80, pixels[p].phi, k, steps);
  }
  return stack;
}

TEST(GrayCodeAndSinusoidalFringeAnalyser, OrderFromCodeAndScaledPhase) {
  for (int kind : {kKindGrayCode, kKindGrayCodeFitOnly}) {
    GrayCodeAndSinusoidalFringeAnalyser analyser;
    analyser.params.kind = kind;
    analyser.params.gray_bits = 7;
    analyser.params.steps = 8;
    analyser.params.fringe_margin = 0.03125;
    const std::vector<GrayPixel> pixels = {{5, 0.1}, {5, 0.5}, {5, 0.9}, {12, 0.3}, {40, 0.8}, {63, 0.6}};
    const std::vector<std::uint8_t> stack = GrayStack(pixels, 7, 8);
    const int w = static_cast<int>(pixels.size()), h = 1;
    analyser.Decode(stack.data(), w, h);
    EXPECT_EQ(analyser.GetKind(), kind);
    for (int p = 0; p < w; ++p) {
      // Seven bits of half periods span 64 fringes. The margin removes 64 * 0.03125 = 2 fringes at
      // the start, and dividing by 1 - 2 * 0.03125 = 0.9375 stretches the rest. Position 5.1
      // becomes 3.1 / 0.9375, about 3.307.
      const double expected = (pixels[p].order + pixels[p].phi - 64 * 0.03125) / 0.9375;
      EXPECT_EQ(analyser.GetMask()[p], 1) << kind << " " << p;
      EXPECT_NEAR(analyser.GetPhaseMap()[p], expected, 0.005) << kind << " " << p;
    }
  }
}

TEST(GrayCodeAndSinusoidalFringeAnalyser, UnmodulatedPixelHasNoPhase) {
  GrayCodeAndSinusoidalFringeAnalyser analyser;
  analyser.params.gray_bits = 3;
  analyser.params.steps = 4;
  std::vector<std::uint8_t> stack = GrayStack({{2, 0.5}}, 3, 4);
  // Images 0 to 2 hold the code and stay intact; only the four phase images become flat. A
  // readable code alone must not make the pixel valid.
  for (int k = 0; k < 4; ++k) stack[3 + k] = 90;
  const int one = 1;
  analyser.Decode(stack.data(), one, one);
  EXPECT_EQ(analyser.GetMask()[0], 0);
  EXPECT_EQ(analyser.GetQualityMap()[0], 0.0);
  EXPECT_EQ(analyser.GetMaskedPhaseMap()[0], kInvalidPhase);
}

TEST(GrayCodeAndSinusoidalFringeAnalyser, GathersGrayBitsFromTheChosenExposure) {
  // Two exposures: the first is saturated everywhere (its code reads all ones), the second
  // holds the real pattern; the decoder must take both phase and code from the second.
  const std::vector<GrayPixel> pixels = {{3, 0.4}, {9, 0.2}};
  const std::vector<std::uint8_t> good = GrayStack(pixels, 5, 4);
  // Each exposure is a complete set of 5 + 4 images, and the sets follow one another. An all-ones
  // Gray word reads as binary 21, fringe order 10, so taking the code from the first set would
  // miss both expected values.
  std::vector<std::uint8_t> stack(good.size(), 255);
  stack.insert(stack.end(), good.begin(), good.end());
  GrayCodeAndSinusoidalFringeAnalyser analyser;
  analyser.params.gray_bits = 5;
  analyser.params.steps = 4;
  analyser.params.exposure_count = 2;
  // Without a margin the phase is not shifted or stretched, so the expected values are simply
  // order plus phi, such as 3 + 0.4.
  analyser.params.fringe_margin = 0;
  const int w = 2, h = 1;
  analyser.Decode(stack.data(), w, h);
  EXPECT_NEAR(analyser.GetPhaseMap()[0], 3.4, 0.01);
  EXPECT_NEAR(analyser.GetPhaseMap()[1], 9.2, 0.01);
}

}  // namespace
}  // namespace Zelk
