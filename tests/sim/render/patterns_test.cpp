/*
 * Checks the pattern records of the Solo capture modes and the image stacks built from them. The
 * records are compared with fixed values, and each stack's length with the mode's image count. The
 * remaining tests evaluate the patterns over the projector's phase: on native layouts the fringes
 * must fill the width exactly, and a Gray word read from the stack must give back the fringe's
 * order. In such a stack the Gray images come first, most significant bit first, and the fringes
 * follow.
 */
#include "sim/render/patterns.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Zelk::Sim {
namespace {

const SoloCaptureMode kModes[] = {SoloCaptureMode::Normal, SoloCaptureMode::Fast, SoloCaptureMode::Ultra,
                                  SoloCaptureMode::AntiInterReflection};

TEST(Patterns, RecordsOfTheSoloModes) {
  EXPECT_EQ(SoloPatternRecord(SoloCaptureMode::Normal, 2),
            (PatternRecord{4, 1, 4, 20, 100, 160, 4, 4, 4, 8, 8, 5, 0, 11, 0, 0, 7, 1}));
  // Entry 16 is the number of Gray bits and entry 1 the number of fringe periods: 7 bits go with
  // 2^6 = 64 periods here, 8 bits with 128 in the two records below.
  EXPECT_EQ(SoloPatternRecord(SoloCaptureMode::Fast, 1),
            (PatternRecord{1, 64, 4, 20, 80, 160, 6, 4, 4, 8, 8, 5, 0, 11, 0, 1, 7, 0}));
  EXPECT_EQ(SoloPatternRecord(SoloCaptureMode::Ultra, 4),
            (PatternRecord{1, 128, 4, 20, 80, 160, 8, 4, 4, 8, 8, 5, 0, 11, 0, 1, 8, 2}));
  EXPECT_EQ(SoloPatternRecord(SoloCaptureMode::AntiInterReflection, 3),
            (PatternRecord{1, 128, 4, 20, 80, 160, 8, 4, 4, 8, 8, 5, 0, 11, 0, 2, 8, 1}));
}

TEST(Patterns, StackLengthIsTheCaptureImageCount) {
  for (SoloCaptureMode mode : kModes) {
    for (int board : {1, 2, 4}) {
      EXPECT_EQ(static_cast<int>(StackPatterns(SoloPatternRecord(mode, board)).size()), SoloImagesPerCapture(mode))
          << SoloCaptureModeName(mode);
    }
  }
}

TEST(Patterns, NativeLayoutsPutTheGrayPeriodsAcrossTheWholeProjector) {
  // On its native layout a Gray-code mode shows 2^(bits-1) periods exactly across the projector width.
  struct Case {
    SoloCaptureMode mode;
    int board;
    int width;
  };
  for (const Case& c : {Case{SoloCaptureMode::Fast, 2, 1280}, Case{SoloCaptureMode::Fast, 1, 896},
                        Case{SoloCaptureMode::Ultra, 4, 912}, Case{SoloCaptureMode::Ultra, 2, 1280}}) {
    const PatternRecord r = SoloPatternRecord(c.mode, c.board);
    const Pattern fringe = StackPatterns(r).back();
    const PhaseLayout layout = NativePhaseLayout(c.board);
    const double periods = static_cast<double>(1 << (r[16] - 1));
    // Whole numbers are pixel centres, so -0.5 and width - 0.5 are the projector's outer edges,
    // where the count must be 0 and all periods. For Fast on 1280 columns, column 100 gives 64 ·
    // 100.5 / 1280 = 5.025.
    for (double column : {-0.5, 100.0, c.width - 0.5}) {
      const double phase = PhaseOfColumn(layout, c.width, column);
      EXPECT_NEAR(fringe.rate * phase + fringe.offset, periods * (column + 0.5) / c.width, 1e-9);
      EXPECT_NEAR(ColumnOfPhase(layout, c.width, phase), column, 1e-9);
    }
  }
}

// The engine's reading of a Gray word: order from the first bits-1 bits, and from the whole word the rounded
// half-period index, chosen by where the wrapped phase lies.
double DecodeGray(const std::vector<Pattern>& stack, int bits, double phase, bool xor_last) {
  uint32_t word = 0;
  // Read ahead of the loop, since with xor_last each of the other images has been combined with
  // this one and needs it to be undone.
  const int last = stack[bits - 1].Value(phase) > 0.5;
  for (int b = 0; b < bits; ++b) {
    int bit = stack[b].Value(phase) > 0.5;
    // The last image itself is stored plain; combining it with itself would always give 0.
    if (xor_last && b < bits - 1) bit ^= last;
    word = (word << 1) | bit;
  }
  auto to_binary = [](uint32_t g, int n) {
    // Gray to binary by folding shifted copies: 110 becomes 110 ^ 011 = 101, then 101 ^ 001 = 100,
    // which is 4.
    for (int s = 1; s < n; s *= 2) g ^= g >> s;
    return g;
  };
  const Pattern& fringe = stack[bits];
  const double p = fringe.rate * phase + fringe.offset;
  const double wrapped = p - std::floor(p);
  const int k1 = static_cast<int>(to_binary(word >> 1, bits - 1));
  const int k2 = static_cast<int>((to_binary(word, bits) + 1) >> 1);
  // The shorter word's order changes just where the phase wraps, so near a wrap the rounded index
  // is used, which changes at mid-period instead. At 5.1 periods the half-period index is 10 and
  // k2 = 5; at 4.9 it is 9, k2 is again 5, and one is taken off to give 4.
  const int order = wrapped <= 0.25 ? k2 : (wrapped < 0.75 ? k1 : k2 - 1);
  return order + wrapped;
}

TEST(Patterns, GrayWordGivesTheFringeOrder) {
  for (SoloCaptureMode mode : {SoloCaptureMode::Fast, SoloCaptureMode::Ultra, SoloCaptureMode::AntiInterReflection}) {
    const PatternRecord r = SoloPatternRecord(mode, 2);
    const std::vector<Pattern> stack = StackPatterns(r);
    // The Gray images occupy 0 to r[16] - 1, so this is the first fringe image, the one DecodeGray
    // uses too.
    const Pattern& fringe = stack[r[16]];
    for (double phase = 0.013; phase < 100.0; phase += 0.37) {
      EXPECT_NEAR(DecodeGray(stack, r[16], phase, mode == SoloCaptureMode::AntiInterReflection),
                  fringe.rate * phase + fringe.offset, 1e-9)
          << SoloCaptureModeName(mode) << " phase " << phase;
    }
  }
}

TEST(Patterns, AntiInterReflectionImagesAllCarryFineStripes) {
  const std::vector<Pattern> stack = StackPatterns(SoloPatternRecord(SoloCaptureMode::AntiInterReflection, 2));
  // Count the transitions of the most significant image across the pattern: a plain Gray code has 1.
  int transitions = 0;
  double previous = stack[0].Value(0.0);
  // Steps of 0.01 over a phase range of 100 give about 10,000 samples, enough to see well over 100
  // transitions without skipping narrow stripes.
  for (double phase = 0.0; phase < 100.0; phase += 0.01) {
    const double v = stack[0].Value(phase);
    transitions += v != previous;
    previous = v;
  }
  EXPECT_GT(transitions, 100);
}

}  // namespace
}  // namespace Zelk::Sim
