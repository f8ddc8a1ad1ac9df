/*
 * Fills a buffer with known values and checks that fusing writes the maximum over all repetitions
 * into the first block of frames and leaves the later blocks as they were.
 */
#include "acquisition/max_fusion.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace Zelk {
namespace {

TEST(MaxFusion, PatternFramesKeepTheBrightestRepetitionOfEveryPixel) {
  constexpr int kPatterns = 3;
  constexpr int kRepetitions = 4;
  Buffer buffer(5, 3, PixelFormat_Mono, kPatterns * kRepetitions);
  const auto value = [](int frame, int pixel) { return static_cast<std::uint8_t>((frame * 37 + pixel * 101) % 251); };
  for (int f = 0; f < buffer.count; ++f) {
    for (int p = 0; p < buffer.frame_bytes; ++p) buffer.data[f * buffer.frame_bytes + p] = value(f, p);
  }
  FuseRepetitionsByMaximum(&buffer, kPatterns, kRepetitions);
  for (int f = 0; f < buffer.count; ++f) {
    for (int p = 0; p < buffer.frame_bytes; ++p) {
      std::uint8_t expected = value(f, p);
      if (f < kPatterns) {
        // Repetition r of pattern f is frame r * 3 + f. For frame 0, pixel 0 the values are 0,
        // 111, 222 and 82, so 222 is expected.
        for (int r = 1; r < kRepetitions; ++r) expected = std::max(expected, value(r * kPatterns + f, p));
      }
      ASSERT_EQ(buffer.data[f * buffer.frame_bytes + p], expected) << f << " " << p;
    }
  }
}

}  // namespace
}  // namespace Zelk
