// The lanes of the decoder (several pixels at a time, with look-up tables in place of square
// roots and conversions) against its one-pixel path, over every pair of sums the samples can form.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "reconstruction/phase_shift_decoder.h"
#include "sum_pair_stacks.h"

namespace Zelk {
namespace {

TEST(PhaseShiftLanes, EveryPairOfSumsDecodesAsOnePixelAtATime) {
  const int saved = omp_get_max_threads();
  omp_set_num_threads(2);
  PhaseShiftDecoder decoder;
  for (int steps : {4, 8}) {
    std::size_t n = 0;
    const std::vector<std::uint8_t> stack = EveryPairOfSums(steps, 0, &n);
    // All of the square of sums for four steps; for eight, the split reaches most of it.
    ASSERT_GE(n, steps == 4 ? 511u * 511u : 1000000u);
    const int width = static_cast<int>(n);
    const int height = 1;
    for (double threshold : {-1.0, 1.5, 40.0}) {
      decoder.params.steps = steps;
      decoder.params.compute_residual = true;
      decoder.params.modulation_threshold = threshold;
      // With a background every pixel is decoded alone; without, in lanes.
      std::vector<double> m1(n), r1(n), p1(n), b1(n), m2(n), r2(n), p2(n);
      std::vector<std::uint8_t> e1(n, 9), e2(n, 7);
      decoder.Decode(stack.data(), width, height, m1.data(), b1.data(), r1.data(), e1.data(), p1.data());
      decoder.Decode(stack.data(), width, height, m2.data(), nullptr, r2.data(), e2.data(), p2.data());
      EXPECT_EQ(std::memcmp(m1.data(), m2.data(), n * sizeof(double)), 0) << steps << " " << threshold;
      EXPECT_EQ(std::memcmp(r1.data(), r2.data(), n * sizeof(double)), 0) << steps << " " << threshold;
      EXPECT_EQ(std::memcmp(p1.data(), p2.data(), n * sizeof(double)), 0) << steps << " " << threshold;
      EXPECT_EQ(e1, e2);
    }
  }
  omp_set_num_threads(saved);
}

}  // namespace
}  // namespace Zelk
