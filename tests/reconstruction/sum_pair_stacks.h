#pragma once

// Stacks of phase-shift samples that form every pair of (cosine, sine) sums a decoder can meet, for
// tests that compare two ways of decoding over all of them.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace Zelk {

// Samples split a difference d into a positive and a negative part: first - second == d.
inline void Split(int d, std::uint8_t* first, std::uint8_t* second) {
  *first = static_cast<std::uint8_t>(std::max(d, 0));
  *second = static_cast<std::uint8_t>(std::max(-d, 0));
}

// One pixel per (cosine sum, sine sum) that N samples can form by a simple split, as a stack of N
// images; the split is shifted up by `lift` where the samples leave room, so that the sums of the
// samples vary too.
inline std::vector<std::uint8_t> EveryPairOfSums(int steps, int lift, std::size_t* pixels) {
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
      // Adding the same to every sample keeps the sums; it needs room in all of them.
      const std::uint8_t largest = *std::max_element(s, s + steps);
      const int room = std::min(lift, 255 - largest);
      for (int k = 0; k < steps; ++k) s[k] = static_cast<std::uint8_t>(s[k] + room);
      pixel_samples.insert(pixel_samples.end(), s, s + steps);
    }
  }
  *pixels = pixel_samples.size() / static_cast<std::size_t>(steps);
  std::vector<std::uint8_t> stack(pixel_samples.size());
  for (std::size_t i = 0; i < *pixels; ++i)
    for (int k = 0; k < steps; ++k) stack[static_cast<std::size_t>(k) * *pixels + i] = pixel_samples[i * steps + k];
  return stack;
}

}  // namespace Zelk
