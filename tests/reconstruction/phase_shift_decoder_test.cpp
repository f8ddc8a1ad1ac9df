/*
 * Checks PhaseShiftDecoder, which turns a stack of fringe images into phase, background,
 * modulation, residual and exposure index per pixel, together with the BoxSmooth3x3 filter.
 * Single-pixel stacks with known sinusoids verify the arithmetic, the choice of exposure and the
 * refusals. Larger random stacks are decoded twice, with and without a background output, because
 * that choice selects between two code paths that must agree bit for bit. Parameters are set on
 * the decoder before Decode, which keeps its working block between calls of the same size.
 */
#include "reconstruction/phase_shift_decoder.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "reconstruction/box_smooth.h"

namespace Zelk {
namespace {

// Eight images of uniformly random bytes, the same for a given seed.
std::vector<std::uint8_t> RandomStack(std::size_t pixels, unsigned seed) {
  std::mt19937 random(seed);
  // The distribution draws int because the standard does not allow it to be instantiated with a
  // byte type.
  std::uniform_int_distribution<int> byte(0, 255);
  // Eight images are enough for the largest step count; decodes with 4 or 6 steps read just the
  // leading ones.
  std::vector<std::uint8_t> stack(8 * pixels);
  for (auto& v : stack) v = static_cast<std::uint8_t>(byte(random));
  return stack;
}

// A stack of single-pixel images: one sample per image.
struct PixelDecode {
  // These starting values show whether Decode wrote an output at all.
  double modulation = -1, background = -1, residual = -1, phase = -1;
  std::uint8_t exposure = 255;
};

// With width and height 1, sample k is the whole of image k, so a plain list of samples serves as
// the stack.
PixelDecode DecodePixel(PhaseShiftDecoder& decoder, const std::vector<std::uint8_t>& samples) {
  PixelDecode out;
  const int one = 1;
  decoder.Decode(samples.data(), one, one, &out.modulation, &out.background, &out.residual, &out.exposure, &out.phase);
  return out;
}

// Samples a + b * cos at equal steps, with the phase in turns rather than radians. For 4 steps, a
// = 120, b = 90 and phase 0.25 the samples are 120, 30, 120, 210. Keep a - b and a + b within 0 to
// 255, since the cast to a byte does not clamp.
std::vector<std::uint8_t> Fringe(int steps, double a, double b, double phase) {
  std::vector<std::uint8_t> s;
  for (int k = 0; k < steps; ++k)
    s.push_back(static_cast<std::uint8_t>(std::lround(a + b * std::cos(2 * M_PI * (phase + double(k) / steps)))));
  return s;
}

TEST(PhaseShiftDecoder, FourStepSamplesGivePhaseBackgroundModulation) {
  PhaseShiftDecoder decoder;
  decoder.params.compute_residual = true;
  // The samples are exactly 100 + 100 * cos(k * 90°), without rounding, so the results can be
  // compared as exact values. The step count stays at its default.
  const PixelDecode d = DecodePixel(decoder, {200, 100, 0, 100});
  EXPECT_DOUBLE_EQ(d.phase, 0.0);
  EXPECT_DOUBLE_EQ(d.background, 100.0);
  EXPECT_DOUBLE_EQ(d.modulation, 100.0);
  EXPECT_DOUBLE_EQ(d.residual, 0.0);
  EXPECT_EQ(d.exposure, 0);
}

TEST(PhaseShiftDecoder, RecoversPhaseOfEveryKernel) {
  struct Case {
    int steps;
    double phase;
  };
  PhaseShiftDecoder decoder;
  // One decoder serves all the cases, so changing the step count between calls must take effect.
  for (const Case c : {Case{4, 0.25}, Case{4, 0.6}, Case{6, 0.1}, Case{6, 0.75}, Case{8, 0.3}, Case{8, 0.95}}) {
    decoder.params.steps = c.steps;
    decoder.params.compute_residual = true;
    const PixelDecode d = DecodePixel(decoder, Fringe(c.steps, 120, 90, c.phase));
    EXPECT_NEAR(d.phase, c.phase, 2e-3) << c.steps;
    // Rounding to bytes moves a sample by at most 0.5 and hence their mean by no more; the other
    // tolerances leave room for the same rounding.
    EXPECT_NEAR(d.background, 120, 0.5) << c.steps;
    EXPECT_NEAR(d.modulation, 90, 0.8) << c.steps;
    EXPECT_LT(d.residual, 0.6) << c.steps;
  }
}

TEST(PhaseShiftDecoder, ResidualMeasuresDistanceFromTheSinusoid) {
  PhaseShiftDecoder decoder;
  decoder.params.steps = 6;
  decoder.params.compute_residual = true;
  // Equal samples: no modulation, and the phase needs modulation strictly above the threshold.
  PixelDecode flat = DecodePixel(decoder, {90, 90, 90, 90, 90, 90});
  EXPECT_EQ(flat.modulation, 0.0);
  EXPECT_EQ(flat.phase, kInvalidPhase);
  EXPECT_EQ(flat.residual, 0.0);
  // One sample off by 12 from a constant: the constant fit leaves sqrt(mean square).
  PixelDecode bump = DecodePixel(decoder, {90, 90, 90, 90, 90, 102});
  EXPECT_TRUE(std::isfinite(bump.residual));
  // A constant plus one sinusoid has three unknowns, too few to reproduce a single raised sample
  // among six, so some residual must remain.
  EXPECT_GT(bump.residual, 0.0);
}

TEST(PhaseShiftDecoder, RefusesStepCountsWithoutKernelBeforeWriting) {
  PhaseShiftDecoder decoder;
  for (int steps : {9, 3, 5, 7, 0, -4}) {
    decoder.params.steps = steps;
    // Sixteen samples cover even the 9-step request, so the refusal cannot be due to a short
    // input.
    std::vector<std::uint8_t> samples(16, 10);
    PixelDecode d;
    const int one = 1;
    EXPECT_THROW(
        decoder.Decode(samples.data(), one, one, &d.modulation, &d.background, &d.residual, &d.exposure, &d.phase),
        std::range_error)
        << steps;
    // The phase still holds its starting value, so the step count was checked before any output
    // was written.
    EXPECT_EQ(d.phase, -1);
  }
  decoder.params.steps = 9;
  try {
    DecodePixel(decoder, std::vector<std::uint8_t>(9, 0));
  } catch (const std::range_error& e) {
    EXPECT_STREQ(e.what(), "phase shift step out of range");
  }
}

TEST(PhaseShiftDecoder, RefusesMoreThanThreeExposures) {
  for (bool smooth : {false, true}) {
    PhaseShiftDecoder decoder;
    // Four groups of four steps make the 16 samples supplied, so the count of exposures is the
    // sole reason to refuse. Smoothing is tried both ways because the limit must hold for either
    // setting.
    decoder.params.exposure_count = 4;
    decoder.params.group_stride = 4;
    decoder.params.smooth_images = smooth;
    EXPECT_THROW(DecodePixel(decoder, std::vector<std::uint8_t>(16, 50)), std::range_error);
  }
}

// Builds one four-step group per (background, modulation) pair and places them back to back, which
// matches a group stride of 4. Values above 255 are clipped as in an overexposed image.
std::vector<std::uint8_t> ExposureStack(const std::vector<std::pair<double, double>>& groups) {
  std::vector<std::uint8_t> stack;
  for (auto [a, b] : groups) {
    // Phase 0: samples A + B, A, A - B, A.
    for (double v : {a + b, a, a - b, a}) stack.push_back(static_cast<std::uint8_t>(std::min(v, 255.0)));
  }
  return stack;
}

TEST(PhaseShiftDecoder, ChoosesBestUnsaturatedExposure) {
  PhaseShiftDecoder decoder;
  decoder.params.exposure_count = 3;
  decoder.params.group_stride = 4;
  PixelDecode d = DecodePixel(decoder, ExposureStack({{190, 60}, {120, 40}, {60, 20}}));
  // The peaks are 250, 160 and 80. The first group has the largest modulation, 60, but its peak
  // counts as saturated; of the other two, 40 beats 20.
  EXPECT_EQ(d.exposure, 1);
  EXPECT_DOUBLE_EQ(d.background, 120);
  EXPECT_DOUBLE_EQ(d.modulation, 40);
  // All saturated: the darkest wins.
  d = DecodePixel(decoder, ExposureStack({{200, 50}, {190, 60}, {210, 45}}));
  // Peaks of 250, 250 and 255 all count as saturated, and the lowest of the backgrounds 200, 190
  // and 210 belongs to group 1.
  EXPECT_EQ(d.exposure, 1);
  EXPECT_DOUBLE_EQ(d.background, 190);
}

TEST(PhaseShiftDecoder, SmoothingReadsGroupsAtTheirStride) {
  // 3 x 3 images, two exposure groups six images apart (two spare images between them).
  const int w = 3, h = 3;
  std::vector<std::uint8_t> stack(12 * 9, 0);
  const std::uint8_t first[4] = {200, 100, 0, 100};
  const std::uint8_t second[4] = {100, 60, 100, 140};  // phase 0.25, modulation 40
  for (int k = 0; k < 4; ++k)
    for (int p = 0; p < 9; ++p) {
      // Image k of group g starts at (6 * g + k) * 9, so the groups fill images 0 to 3 and 6 to 9,
      // and the spare ones stay black. Every image is uniform, so smoothing leaves its values
      // unchanged and exact results can be expected.
      stack[k * 9 + p] = first[k];
      stack[(6 + k) * 9 + p] = second[k];
    }
  PhaseShiftDecoder decoder;
  decoder.params.exposure_count = 2;
  decoder.params.group_stride = 6;
  decoder.params.smooth_images = true;
  std::vector<double> phase(9), modulation(9);
  std::vector<std::uint8_t> index(9);
  // Background and residual are passed as null: an output that is not wanted may be left out.
  decoder.Decode(stack.data(), w, h, modulation.data(), nullptr, nullptr, index.data(), phase.data());
  // Neither group saturates; the first group's modulation 100 beats the second's 40.
  EXPECT_EQ(index[4], 0);
  EXPECT_DOUBLE_EQ(modulation[4], 100);
  EXPECT_DOUBLE_EQ(phase[4], 0.0);
}

TEST(PhaseShiftDecoder, KeepsBlockForSameSizeAndReplacesItOnNewSize) {
  PhaseShiftDecoder decoder;
  std::vector<std::uint8_t> stack(4 * 6, 100);
  int w = 3, h = 2;
  decoder.Decode(stack.data(), w, h, nullptr, nullptr, nullptr, nullptr, nullptr);
  // Counting from here leaves out the first decode's own allocation and anything earlier tests
  // allocated.
  const std::uint64_t allocations = MemoryGetStatistics().count_malloced;
  decoder.Decode(stack.data(), w, h, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(MemoryGetStatistics().count_malloced, allocations);
  // 2 x 3 has as many pixels as 3 x 2, yet the block must be replaced: the two dimensions are
  // compared, not their product.
  w = 2;
  h = 3;
  decoder.Decode(stack.data(), w, h, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(MemoryGetStatistics().count_malloced, allocations + 1);
  EXPECT_EQ(decoder.width(), 2);
}

TEST(BoxSmooth3x3, AveragesInteriorAndCopiesBorder) {
  const std::vector<std::uint8_t> src = {1, 2, 3, 4,  //
                                         5, 9, 9, 8,  //
                                         0, 0, 0, 7};
  std::vector<std::uint8_t> dst(12, 0);
  // Adding 0.5 before truncating rounds to nearest: 42 / 9 = 4.67 becomes 5, where plain
  // truncation would give 4. Border pixels lack a full 3 x 3 neighbourhood and are copied.
  BoxSmooth3x3(src.data(), 4, 3, dst.data());
  // Interior (1,1): 1+2+3+5+9+9+0+0+0 = 29 -> 29/9 + 0.5 = 3.72 -> 3; (1,2): 2+3+4+9+9+8+0+0+7 = 42 -> 5.17 -> 5.
  const std::vector<std::uint8_t> expected = {1, 2, 3, 4, 5, 3, 5, 8, 0, 0, 0, 7};
  EXPECT_EQ(dst, expected);
}

TEST(PhaseShiftDecoder, DecodesWithoutBackgroundExactlyAsWithIt) {
  // Without a background the pixels of a single exposure go through the lanes; with one, one at a
  // time. Every other output must be the same bit for bit, at any thread count.
  const int w = 203, h = 7;
  const std::size_t n = static_cast<std::size_t>(w) * h;
  std::vector<std::uint8_t> stack = RandomStack(n, 11);
  const int saved = omp_get_max_threads();
  for (int steps : {4, 6, 8}) {
    for (bool smooth : {false, true}) {
      for (bool residual : {false, true}) {
        std::vector<double> m1(n), r1(n), p1(n), b1(n), m2(n), r2(n), p2(n);
        // The two index arrays start with different values, so an index that either decode failed
        // to write shows up as a mismatch.
        std::vector<std::uint8_t> e1(n, 9), e2(n, 7);
        omp_set_num_threads(1);
        PhaseShiftDecoder one;
        one.params.steps = steps;
        one.params.smooth_images = smooth;
        one.params.compute_residual = residual;
        one.params.modulation_threshold = 20;
        one.Decode(stack.data(), w, h, m1.data(), b1.data(), r1.data(), e1.data(), p1.data());
        // The second decode changes two things at once, the thread count and the missing
        // background, and neither may alter a bit.
        omp_set_num_threads(3);
        PhaseShiftDecoder four;
        four.params = one.params;
        four.Decode(stack.data(), w, h, m2.data(), nullptr, r2.data(), e2.data(), p2.data());
        // memcmp is stricter than ==: it tells 0.0 from -0.0 and compares NaN by its bits.
        EXPECT_EQ(std::memcmp(m1.data(), m2.data(), n * sizeof(double)), 0) << steps << smooth << residual;
        EXPECT_EQ(std::memcmp(p1.data(), p2.data(), n * sizeof(double)), 0) << steps << smooth << residual;
        EXPECT_EQ(e1, e2) << steps << smooth << residual;
        if (residual) {
          EXPECT_EQ(std::memcmp(r1.data(), r2.data(), n * sizeof(double)), 0) << steps << smooth;
        }
      }
    }
  }
  // The OpenMP thread count outlives the test, so it is put back for the tests that follow.
  omp_set_num_threads(saved);
}

TEST(PhaseShiftDecoder, LanesKeepThePhaseOfExactlyThePixelsAboveTheThreshold) {
  // In lanes, the threshold becomes a limit on the squared norm of the sums; one at a time
  // the modulation itself is compared. Thresholds equal to modulations that occur, just beside
  // them, at the ends and beyond must keep and drop the same pixels.
  const int w = 203, h = 5;
  const std::size_t n = static_cast<std::size_t>(w) * h;
  std::vector<std::uint8_t> stack = RandomStack(n, 12);
  // Low contrast on some rows, so that small norms occur too.
  for (std::size_t i = 0; i < stack.size(); i += 3) stack[i] = static_cast<std::uint8_t>(100 + stack[i] % 3);
  // Hundreds of small decodes: one thread, no team to wake each time.
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  for (int steps : {4, 6, 8}) {
    std::vector<double> m1(n), p1(n), b1(n), m2(n), p2(n);
    std::vector<std::uint8_t> e1(n), e2(n);
    PhaseShiftDecoder one;
    one.params.steps = steps;
    // A negative threshold keeps every pixel; this first decode serves to collect the modulations
    // from which thresholds are built below.
    one.params.modulation_threshold = -1;
    one.Decode(stack.data(), w, h, m1.data(), b1.data(), nullptr, e1.data(), p1.data());
    // These values are awkward for a squared limit. Squaring -1 gives 1, which would wrongly drop
    // weak pixels that a negative threshold keeps; 1e300 overflows to infinity when squared and
    // 1e-300 underflows to 0. No modulation compares greater than NaN, so that threshold must drop
    // every pixel.
    std::vector<double> thresholds = {-1.0,
                                      0.0,
                                      -0.0,
                                      1e-300,
                                      0.5,
                                      1.5,
                                      20.0,
                                      500.0,
                                      1e300,
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN()};
    for (std::size_t i = 0; i < n; i += 37) {
      // A pixel needs modulation strictly above the threshold, so its own value must drop it,
      // while the next double below, where there is one, must keep it. Squaring and rounding could
      // easily tip either case.
      thresholds.push_back(m1[i]);
      thresholds.push_back(std::nextafter(m1[i], 0.0));
      thresholds.push_back(std::nextafter(m1[i], 1e9));
    }
    PhaseShiftDecoder four;
    for (double threshold : thresholds) {
      one.params.modulation_threshold = threshold;
      // This overwrites m1, which is harmless because the thresholds taken from it were copied
      // beforehand.
      one.Decode(stack.data(), w, h, m1.data(), b1.data(), nullptr, e1.data(), p1.data());
      four.params = one.params;
      four.Decode(stack.data(), w, h, m2.data(), nullptr, nullptr, e2.data(), p2.data());
      ASSERT_EQ(std::memcmp(p1.data(), p2.data(), n * sizeof(double)), 0) << steps << " threshold " << threshold;
    }
  }
  omp_set_num_threads(saved);
}

}  // namespace
}  // namespace Zelk
