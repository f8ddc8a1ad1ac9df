// The AVX2 lanes of the phase-shift decoder against its SSE2 lanes: every output bit for bit, over
// every pair of sums the samples can form, several thresholds, every run length up to a few passes,
// and with the smoothing fused into the decode.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "reconstruction/phase_shift_decoder.h"
#include "reconstruction/wide_lanes.h"
#include "sum_pair_stacks.h"

namespace Zelk {
namespace {

// The maps one decode fills. They start at -7 and 9, so an element that only one of the two lane
// widths writes keeps its filler in the other set and shows up as a difference.
struct Outputs {
  std::vector<double> modulation;
  std::vector<double> residual;
  std::vector<double> phase;
  std::vector<std::uint8_t> exposure_index;
  explicit Outputs(std::size_t n) : modulation(n, -7.0), residual(n, -7.0), phase(n, -7.0), exposure_index(n, 9) {}
};

// memcmp compares representations, so 0.0 against -0.0 counts as a difference and a NaN matches
// only a NaN with the same bits. The length comes from `narrow`, so both sets must have been built
// with the same n.
void ExpectSame(const Outputs& narrow, const Outputs& wide, const char* what) {
  const std::size_t n = narrow.phase.size();
  EXPECT_EQ(std::memcmp(narrow.modulation.data(), wide.modulation.data(), n * sizeof(double)), 0) << what;
  EXPECT_EQ(std::memcmp(narrow.residual.data(), wide.residual.data(), n * sizeof(double)), 0) << what;
  EXPECT_EQ(std::memcmp(narrow.phase.data(), wide.phase.data(), n * sizeof(double)), 0) << what;
  EXPECT_EQ(narrow.exposure_index, wide.exposure_index) << what;
}

// The stack decoded by both lanes, with the background left out so that the lanes run.
void ExpectSameDecode(PhaseShiftDecoder& decoder, const std::vector<std::uint8_t>& stack, int width, int height,
                      const char* what) {
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  Outputs narrow(n);
  Outputs wide(n);
  // Without a residual both decodes get a null pointer for it; the two residual vectors then keep
  // -7 throughout and still compare equal.
  const bool residual = decoder.params.compute_residual;
  AllowWideLanes(false);
  decoder.Decode(stack.data(), width, height, narrow.modulation.data(), nullptr,
                 residual ? narrow.residual.data() : nullptr, narrow.exposure_index.data(), narrow.phase.data());
  // The switch is set outside the decoder and holds until it is set again, so it must be flipped
  // between the two decodes. Leaving it on also makes wide lanes the state after the helper
  // returns.
  AllowWideLanes(true);
  decoder.Decode(stack.data(), width, height, wide.modulation.data(), nullptr, residual ? wide.residual.data() : nullptr,
                 wide.exposure_index.data(), wide.phase.data());
  ExpectSame(narrow, wide, what);
}

// Each stack is decoded as a single row of n pixels, so nearly all pixels go through full lanes;
// the leftovers at a row's end are left to the tests of spans and narrow images.
TEST(PhaseShiftWide, EveryPairOfSumsDecodesAsInNarrowLanes) {
  const int saved = omp_get_max_threads();
  omp_set_num_threads(2);
  PhaseShiftDecoder decoder;
  for (int steps : {4, 8}) {
    for (int lift : {0, 37}) {
      std::size_t n = 0;
      const std::vector<std::uint8_t> stack = EveryPairOfSums(steps, lift, &n);
      // A difference of two 8-bit samples runs from -255 to 255, which is 511 values, so a full
      // square has 511 * 511 = 261121 pairs. The check stops the test from passing on a stack that
      // covers less.
      ASSERT_GE(n, steps == 4 ? 511u * 511u : 1000000u);
      // The thresholds run from a negative one and zero to 1000, which is larger than any 8-bit
      // sample.
      for (double threshold : {-1.0, 0.0, 1.5, 40.0, 1000.0}) {
        for (bool residual : {false, true}) {
          decoder.params.steps = steps;
          decoder.params.compute_residual = residual;
          decoder.params.modulation_threshold = threshold;
          // ExpectSame prints only its short label, so the trace is what tells which combination
          // of settings failed.
          SCOPED_TRACE(testing::Message() << steps << " steps, lift " << lift << ", threshold " << threshold
                                          << (residual ? ", residual" : ""));
          ExpectSameDecode(decoder, stack, static_cast<int>(n), 1, "every pair");
        }
      }
    }
  }
  AllowWideLanes(true);
  omp_set_num_threads(saved);
}

// Random samples with runs of 0 and 255.
std::vector<std::uint8_t> RandomStack(std::size_t bytes, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> stack(bytes);
  for (std::size_t i = 0; i < bytes; ++i) {
    const std::uint32_t v = random();
    // The bits above the lowest eight decide whether the sample is an extreme, about one time in
    // seven, and the lowest bit picks which. For v = 0x0701, 7 % 7 is 0 and the bit is set, giving
    // 255; for v = 0x0805, 8 % 7 is 1 and the sample is the low byte, 5.
    stack[i] = static_cast<std::uint8_t>((v >> 8) % 7 == 0 ? ((v & 1) ? 255 : 0) : v);
  }
  return stack;
}

// Calls DecodeSpan directly with settings of its own, so the decoder can stay const. Every count
// from 1 to 70 is tried, which leaves every possible number of pixels over after the last full
// lane.
TEST(PhaseShiftWide, SpansOfEveryLengthDecodeAsInNarrowLanes) {
  const PhaseShiftDecoder decoder;
  constexpr int kLongest = 70;
  // Images lie 210 samples apart. The last offset is 210 - 70 = 140, so the longest span there
  // ends exactly at the end of its image, and in the eighth image at the end of the whole buffer.
  constexpr std::size_t kStride = 3 * kLongest;
  const std::vector<std::uint8_t> samples = RandomStack(8 * kStride, 11);
  for (int steps : {4, 6, 8}) {
    for (double threshold : {-1.0, 3.0, 25.0}) {
      for (bool residual : {false, true}) {
        for (int count = 1; count <= kLongest; ++count) {
          for (std::size_t offset : {std::size_t{0}, std::size_t{5}, std::size_t{kStride - kLongest}}) {
            PhaseShiftParams settings;
            settings.steps = steps;
            settings.modulation_threshold = threshold;
            settings.compute_residual = residual;
            PhaseShiftSpan span;
            span.samples = samples.data() + offset;
            span.stride = kStride;
            span.group_images = 8;
            span.count = count;
            const std::size_t n = static_cast<std::size_t>(count);
            // The outputs hold exactly `count` elements and are made anew for each case, so no
            // result of an earlier length can hide a pixel left undecoded.
            Outputs narrow(n);
            Outputs wide(n);
            AllowWideLanes(false);
            decoder.DecodeSpan(settings, span, narrow.modulation.data(), residual ? narrow.residual.data() : nullptr,
                               narrow.exposure_index.data(), narrow.phase.data());
            AllowWideLanes(true);
            decoder.DecodeSpan(settings, span, wide.modulation.data(), residual ? wide.residual.data() : nullptr,
                               wide.exposure_index.data(), wide.phase.data());
            SCOPED_TRACE(testing::Message() << steps << " steps, threshold " << threshold << ", count " << count
                                            << ", offset " << offset << (residual ? ", residual" : ""));
            ExpectSame(narrow, wide, "span");
          }
        }
      }
    }
  }
  AllowWideLanes(true);
}

TEST(PhaseShiftWide, SmoothedAndPlainStacksDecodeAsInNarrowLanes) {
  const int saved = omp_get_max_threads();
  omp_set_num_threads(2);
  PhaseShiftDecoder decoder;
  // Widths on both sides of 16, a single column, and two wider rows that are not multiples of 16,
  // so that rows end in partial lanes with and without the smoothing.
  for (int width : {1, 15, 16, 17, 37, 256 + 29}) {
    const int height = 9;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    const std::vector<std::uint8_t> stack = RandomStack(20 * n, 5 + static_cast<std::uint32_t>(width));
    for (int steps : {4, 6, 8}) {
      for (bool smooth : {false, true}) {
        for (bool residual : {false, true}) {
          // Starting again from the defaults keeps a setting of the previous case from leaking
          // into this one.
          decoder.params = PhaseShiftParams{};
          decoder.params.steps = steps;
          decoder.params.smooth_images = smooth;
          decoder.params.compute_residual = residual;
          decoder.params.modulation_threshold = 2.0;
          SCOPED_TRACE(testing::Message() << width << " wide, " << steps << " steps" << (smooth ? ", smoothed" : "")
                                          << (residual ? ", residual" : ""));
          ExpectSameDecode(decoder, stack, width, height, "stack");
        }
      }
    }
  }
  AllowWideLanes(true);
  omp_set_num_threads(saved);
}

}  // namespace
}  // namespace Zelk
