/*
 * Checks the stages that turn fringe images into absolute phase, each on a few pixels whose answer
 * can be worked out by hand. Wrapped phases come from synthetic cosine samples, and unwrapping and
 * border cutting from given numbers. The Gray-code test feeds the orders it decodes into the
 * combination with the wrapped phase. Throughout, 1000.0 marks a pixel without a phase, and the
 * tests expect it to come out wherever a stage refuses its input.
 */
#include "reconstruction/stage_phase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "reconstruction/phase_tables.h"

namespace Zelk {
namespace {

// Rounding down keeps the result non-negative for negative input too: -0.25 gives 0.75.
double Frac(double v) { return v - std::floor(v); }

struct UnwrapCase {
  std::vector<int> fringes;
  std::vector<double> wrapped;
  double expected;
};

TEST(UnwrapPhase, TemporalAndHeterodyneRules) {
  const double u = 0.37;
  const UnwrapCase cases[] = {
      {{1, 4, 20, 80}, {0.30, 0.22, 0.05, 0.19}, 24.19},     // 0.30 -> 1.22 -> 6.05 -> 24.19
      {{1, 4, 20, 80}, {0.30, 0.22, 1000.0, 0.19}, 1000.0},  // any invalid wrapped phase
      {{1}, {0.42}, 0.42},
      {{15, 16}, {Frac(15 * u), Frac(16 * u)}, 16 * u},                    // beat of one period
      {{80, 88, 97}, {Frac(80 * u), Frac(88 * u), Frac(97 * u)}, 97 * u},  // beats of 8 and 9 periods
      {{80, 88, 97, 99}, {0.1, 0.2, 0.3, 0.4}, 0.4},                       // more heterodyne frequencies keep the last
  };
  for (const UnwrapCase& c : cases) {
    EXPECT_NEAR(UnwrapPhase(c.wrapped.data(), static_cast<int>(c.wrapped.size()), c.fringes.data()), c.expected, 1e-9)
        << c.fringes.size() << " frequencies, first " << c.fringes[0];
  }
}

// For 80 periods the cut is 0.8 at each end. The limits 0.8 and 79.2 themselves are kept, and kept
// values come back unchanged.
TEST(CutPhaseBorder, OnePercentOfTheRangeAtEitherEnd) {
  EXPECT_EQ(CutPhaseBorder(0.79, 80), 1000.0);
  EXPECT_EQ(CutPhaseBorder(0.8, 80), 0.8);
  EXPECT_EQ(CutPhaseBorder(79.2, 80), 79.2);
  EXPECT_EQ(CutPhaseBorder(79.21, 80), 1000.0);
}

std::uint8_t Sample(double phase, int k, int steps, double amplitude = 90) {
  // The default amplitude keeps samples within 30 to 210; one above 120 would fall below zero and
  // no longer fit the byte.
  return static_cast<std::uint8_t>(std::lround(120 + amplitude * std::cos(2 * M_PI * (phase + double(k) / steps))));
}

class WrappedPhaseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tables_ = new std::vector<double>(kPhaseTableEntries);
    // Each step count fills its own section of one shared table, at the offset its shape gives.
    // The tests also run 5 and 12 steps, for which nothing is built here.
    for (int s : {3, 4, 6, 8}) FPP_BuildPhaseTable(tables_->data() + PhaseTableShapeFor(s)->offset, s);
  }
  static void TearDownTestSuite() { delete tables_; }

  // Pixels in planar layout; returns the wrapped phases.
  static std::vector<double> Run(const std::vector<std::vector<std::uint8_t>>& pixels, int contrast, double ratio) {
    // Needs at least one pixel, and as many samples in every pixel as in the first.
    const int steps = static_cast<int>(pixels[0].size());
    std::vector<std::uint8_t> planar(pixels.size() * static_cast<std::size_t>(steps));
    for (std::size_t p = 0; p < pixels.size(); ++p)
      for (int k = 0; k < steps; ++k) planar[k * pixels.size() + p] = pixels[p][k];
    // A pixel left unwritten would keep -1, which the lower bound in EveryStepCountFindsThePhase
    // rejects.
    std::vector<double> phase(pixels.size(), -1);
    WrappedPhaseArgs args;
    args.stack = {planar.data(), 1, pixels.size()};
    args.pixels = pixels.size();
    args.steps = steps;
    args.contrast_threshold = contrast;
    args.fit_residual_ratio = ratio;
    args.tables = tables_->data();
    args.phase = phase.data();
    FPP_PhaseShifting(args);
    return phase;
  }

  static std::vector<double>* tables_;
};

std::vector<double>* WrappedPhaseTest::tables_ = nullptr;

TEST_F(WrappedPhaseTest, EveryStepCountFindsThePhase) {
  for (int steps : {3, 4, 5, 6, 8, 12}) {
    for (double phi : {0.0, 0.3, 0.55, 0.9}) {
      std::vector<std::uint8_t> samples;
      for (int k = 0; k < steps; ++k) samples.push_back(Sample(phi, k, steps));
      const double found = Run({samples}, 3, 0.1)[0];
      // The difference is taken around the circle, so 0.999 found for phase 0 counts as 0.001 off.
      // The tolerance leaves room for the rounding of samples to whole counts.
      EXPECT_NEAR(std::remainder(found - phi, 1.0), 0.0, 0.003) << steps << " steps, phase " << phi;
      EXPECT_GE(found, 0.0);
      EXPECT_LT(found, 1.0);
    }
  }
}

TEST_F(WrappedPhaseTest, LowContrastAndPoorFitHaveNoPhase) {
  // Span 2 below a contrast threshold of 3; span 3 is enough.
  const std::vector<double> contrast = Run({{100, 101, 102, 101}, {100, 101, 103, 101}}, 3, 0);
  EXPECT_EQ(contrast[0], 1000.0);
  EXPECT_LT(contrast[1], 1.0);
  // One sample far off the sinusoid: refused by the fit test, kept without it.
  std::vector<std::uint8_t> bent;
  for (int k = 0; k < 8; ++k) bent.push_back(Sample(0.3, k, 8, 40));
  // The sinusoid has about 82 here, so this sample is 168 counts off.
  bent[2] = 250;
  EXPECT_EQ(Run({bent}, 3, 0.1)[0], 1000.0);
  EXPECT_LT(Run({bent}, 3, 0.0)[0], 1.0);
}

TEST(GrayCodeStages, OrdersAndCombinationByProjector) {
  // Three pixels of 3-bit Gray code against a mean of 100: words 5, 2 and 7.
  const std::vector<std::uint8_t> codes = {150, 50, 150, 50, 150, 150, 150, 50, 150};  // bit-major, 3 pixels
  const std::vector<double> mean(3, 100.0);
  std::vector<std::uint8_t> k1(3), k2(3);
  GrayDecodeArgs decode;
  decode.code_images = {codes.data(), 1, 3};
  decode.pixels = 3;
  decode.bits = 3;
  decode.mean = mean.data();
  decode.coarse_order = k1.data();
  decode.half_period_order = k2.data();
  DecodeGrayOrders(decode);
  // Word 5 (binary 6): k1 = GrayToBinary(2, 2) = 3, k2 = 7 >> 1 = 3; word 2 (binary 3): 1, 2;
  // word 7 (binary 5): GrayToBinary(3, 2) = 2, 3.
  EXPECT_EQ(k1, (std::vector<std::uint8_t>{3, 1, 2}));
  EXPECT_EQ(k2, (std::vector<std::uint8_t>{3, 2, 3}));

  // k1 steps where the wrapped phase jumps from 1 to 0, k2 half a period away from there. Close to
  // the jump k2 is therefore the steady one: 0.1 takes 3 and gives 3.1, 0.9 takes 3 - 1 and gives
  // 2.9, while 0.5 in mid-period takes k1 = 1.
  const std::vector<double> wrapped = {0.1, 0.5, 0.9};  // k2, k1, k2 - 1
  std::vector<double> absolute(3);
  GrayCombineArgs combine;
  combine.wrapped = wrapped.data();
  combine.coarse_order = k1.data();
  combine.half_period_order = k2.data();
  combine.pixels = 3;
  combine.bits = 3;
  combine.absolute = absolute.data();
  combine.projector_type = 2;
  CombineGrayPhase(combine);
  EXPECT_DOUBLE_EQ(absolute[0], 3.1);
  EXPECT_DOUBLE_EQ(absolute[1], 1.5);
  EXPECT_DOUBLE_EQ(absolute[2], 2.9);
  // Projector type 1: c = 40 * 4 / 1280 = 0.125, scale 1280 / 1200; the pattern ends at
  // 1240 * 4 / 1280 = 3.875.
  combine.projector_type = 1;
  CombineGrayPhase(combine);
  EXPECT_DOUBLE_EQ(absolute[0], (3.1 - 0.125) * 1.0666666666666667);
  EXPECT_DOUBLE_EQ(absolute[2], (2.9 - 0.125) * 1.0666666666666667);
  const std::vector<double> edges = {0.05, 0.9, 1000.0};
  // The same array serves as both orders. With 0.9 the order 4 drops to 3, hence 3.9, just past
  // the end at 3.875.
  const std::vector<std::uint8_t> zero = {0, 4, 4};
  combine.wrapped = edges.data();
  combine.coarse_order = zero.data();
  combine.half_period_order = zero.data();
  CombineGrayPhase(combine);
  EXPECT_EQ(absolute[0], 1000.0);  // 0.05 before the projected columns
  EXPECT_EQ(absolute[1], 1000.0);  // 3.9 after them
  EXPECT_EQ(absolute[2], 1000.0);  // no wrapped phase
}

}  // namespace
}  // namespace Zelk
