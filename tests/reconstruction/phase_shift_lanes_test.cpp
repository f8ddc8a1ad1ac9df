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

namespace Zelk {
namespace {

// Samples split a difference d into a positive and a negative part: first - second == d.
void Split(int d, std::uint8_t* first, std::uint8_t* second) {
  *first = static_cast<std::uint8_t>(std::max(d, 0));
  *second = static_cast<std::uint8_t>(std::max(-d, 0));
}

// One pixel per (cosine sum, sine sum) that N samples can form, as a stack of N images of
// `pixels` pixels each; pairs that the simple split cannot form are left out.
std::vector<std::uint8_t> EveryPairOfSums(int steps, std::size_t* pixels) {
  const int half = steps == 4 ? 255 : 765;
  std::vector<std::uint8_t> pixel_samples;
  for (int y = -half; y <= half; ++y) {
    for (int x = -half; x <= half; ++x) {
      std::uint8_t s[8] = {};
      if (steps == 4) {
        // cosine s0 - s2, sine s3 - s1
        Split(x, &s[0], &s[2]);
        Split(y, &s[3], &s[1]);
      } else {
        // cosine (s7 - s3) + (s1 - s5) + (s0 - s4), sine (s7 - s3) - (s1 - s5) + (s6 - s2)
        const int p = std::clamp((x + y) / 2, -255, 255);
        const int q = std::clamp((x - y) / 2, -255, 255);
        const int c0 = x - p - q;
        const int c6 = y - p + q;
        if (std::abs(c0) > 255 || std::abs(c6) > 255) continue;
        Split(p, &s[7], &s[3]);
        Split(q, &s[1], &s[5]);
        Split(c0, &s[0], &s[4]);
        Split(c6, &s[6], &s[2]);
      }
      pixel_samples.insert(pixel_samples.end(), s, s + steps);
    }
  }
  *pixels = pixel_samples.size() / static_cast<std::size_t>(steps);
  std::vector<std::uint8_t> stack(pixel_samples.size());
  for (std::size_t i = 0; i < *pixels; ++i)
    for (int k = 0; k < steps; ++k) stack[static_cast<std::size_t>(k) * *pixels + i] = pixel_samples[i * steps + k];
  return stack;
}

TEST(PhaseShiftLanes, EveryPairOfSumsDecodesAsOnePixelAtATime) {
  const int saved = omp_get_max_threads();
  omp_set_num_threads(2);
  PhaseShiftDecoder decoder;
  for (int steps : {4, 8}) {
    std::size_t n = 0;
    const std::vector<std::uint8_t> stack = EveryPairOfSums(steps, &n);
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
