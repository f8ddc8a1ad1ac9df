// The span interface of the sinusoidal analyser and a phase map written into the owner's plane.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "reconstruction/phase_shift_decoder.h"
#include "reconstruction/sinusoidal_fringe_analyser.h"

namespace Zelk {
namespace {

// Four frequencies of 4 + 4 + 4 + 8 = 20 images, each with 4 or 5 times the fringes of the one
// before. Fields not set here keep their defaults.
SinusoidalAnalyserParams FourFrequencies() {
  SinusoidalAnalyserParams a;
  a.num_frequencies = 4;
  const int fringes[4] = {1, 4, 20, 100};
  const int steps[4] = {4, 4, 4, 8};
  for (int i = 0; i < 4; ++i) {
    a.fringes[i] = fringes[i];
    a.steps[i] = steps[i];
  }
  a.smooth_images = true;
  a.modulation_threshold = 1.5;
  return a;
}

// One exposure of fringes across the columns; every seventh column is too dark to trust.
std::vector<std::uint8_t> Stack(const SinusoidalAnalyserParams& a, int width, int height) {
  const std::size_t n = static_cast<std::size_t>(width) * height;
  int total = 0;
  for (int i = 0; i < a.num_frequencies; ++i) total += a.steps[i];
  std::vector<std::uint8_t> stack(static_cast<std::size_t>(total) * n);
  int image = 0;
  for (int i = 0; i < a.num_frequencies; ++i) {
    // `image` runs on across the frequencies, so their images follow one another in the stack,
    // coarsest first: frequency 3 begins at image 12.
    for (int k = 0; k < a.steps[i]; ++k, ++image) {
      for (std::size_t p = 0; p < n; ++p) {
        const int c = static_cast<int>(p % width);
        const int r = static_cast<int>(p / width);
        const double u = (c + 0.5) / width;
        // An amplitude of 0.4 keeps v between 119.6 and 120.4, which rounds to 120 in every image,
        // so columns 3, 10, 17 and so on carry no fringe at all. Elsewhere the amplitude is 60
        // plus the row, at most 68 for nine rows, so v stays within 52 to 188 and fits a byte
        // without clamping.
        const double b = c % 7 == 3 ? 0.4 : 60.0 + r;
        const double v = 120 + b * std::cos(2 * M_PI * (u * a.fringes[i] + double(k) / a.steps[i]));
        stack[static_cast<std::size_t>(image) * n + p] = static_cast<std::uint8_t>(std::lround(v));
      }
    }
  }
  return stack;
}

struct Maps {
  std::vector<double> phase;
  std::vector<double> quality;
  std::vector<std::uint8_t> mask;
};

// Takes copies because the analyser may decode again or go out of scope before the maps are
// compared. The phase map must exist, so this has to follow a decode, and n must be the pixel
// count of that decode.
Maps Copy(SinusoidalFringeAnalyser& analyser, std::size_t n) {
  Maps m;
  m.phase.assign(analyser.GetPhaseMap(), analyser.GetPhaseMap() + n);
  m.quality.assign(analyser.GetQualityMap(), analyser.GetQualityMap() + n);
  m.mask.assign(analyser.GetMask(), analyser.GetMask() + n);
  return m;
}

// What the callback finds out about the spans. The flags start true and can only turn false. Order
// is tracked per row, so rows may arrive in any order while the spans within one row must run from
// left to right.
struct SpanLog {
  const double* plane;
  int width;
  std::vector<int> next_start;  // per row: where the next span must start
  std::vector<double> seen;     // the phases as each span was handed over
  bool in_order = true;
  bool in_plane = true;
  bool short_enough = true;
};

void LogSpan(int row, int start, int count, const double* absolute, void* user) {
  auto* log = static_cast<SpanLog*>(user);
  const std::size_t at = static_cast<std::size_t>(row) * log->width + start;
  // A span must begin where the previous one of its row ended; a gap, an overlap or a swapped pair
  // breaks this.
  if (log->next_start[static_cast<std::size_t>(row)] != start) log->in_order = false;
  log->next_start[static_cast<std::size_t>(row)] = start + count;
  if (absolute != log->plane + at) log->in_plane = false;
  if (count < 1 || count > kAnalyserSpan) log->short_enough = false;
  // Copying at the moment of the call shows whether the phases were already final when handed
  // over; comparing only the finished plane would not.
  std::memcpy(&log->seen[at], absolute, static_cast<std::size_t>(count) * sizeof(double));
}

TEST(SinusoidalAnalyserSpans, SpansIntoTheOwnersPlaneMatchTheRows) {
  const int width = 301;  // a short last span, and rows that start off 16-byte boundaries
  const int height = 9;
  const std::size_t n = static_cast<std::size_t>(width) * height;
  const SinusoidalAnalyserParams a = FourFrequencies();
  const std::vector<std::uint8_t> stack = Stack(a, width, height);
  const int saved = omp_get_max_threads();
  for (int threads : {1, 4}) {
    omp_set_num_threads(threads);
    SinusoidalFringeAnalyser rows;
    rows.params = a;
    rows.DecodeRows(stack.data(), width, height, nullptr, nullptr);
    const Maps expected = Copy(rows, n);
    int trusted = 0;
    for (std::uint8_t m : expected.mask) trusted += m;
    // Both kinds of pixel must occur, or the comparison would not exercise trusted and rejected
    // pixels alike.
    EXPECT_GT(trusted, 0);
    EXPECT_LT(trusted, static_cast<int>(n));

    SinusoidalFringeAnalyser spans;
    spans.params = a;
    std::vector<double> plane(n, -1.0);
    spans.SetPhaseOutput(plane.data());
    // next_start begins as zeros, so the first span of every row must start at column 0.
    SpanLog log{plane.data(), width, std::vector<int>(static_cast<std::size_t>(height)), std::vector<double>(n)};
    spans.DecodeSpans(stack.data(), width, height, &LogSpan, &log);
    EXPECT_EQ(spans.GetPhaseMap(), plane.data());
    EXPECT_TRUE(log.in_order) << threads;
    EXPECT_TRUE(log.in_plane) << threads;
    EXPECT_TRUE(log.short_enough) << threads;
    // Together with the order check this proves that the spans cover each row exactly once, from 0
    // to 301.
    for (int end : log.next_start) EXPECT_EQ(end, width);
    const Maps got = Copy(spans, n);
    EXPECT_EQ(std::memcmp(got.phase.data(), expected.phase.data(), n * sizeof(double)), 0) << threads;
    EXPECT_EQ(std::memcmp(got.quality.data(), expected.quality.data(), n * sizeof(double)), 0) << threads;
    EXPECT_EQ(got.mask, expected.mask) << threads;
    EXPECT_EQ(std::memcmp(log.seen.data(), expected.phase.data(), n * sizeof(double)), 0) << threads;

    // Leaving the plane leaves no phase map until the next decode, which uses the block again.
    spans.SetPhaseOutput(nullptr);
    EXPECT_EQ(spans.GetPhaseMap(), nullptr);
    spans.Decode(stack.data(), width, height);
    EXPECT_NE(spans.GetPhaseMap(), plane.data());
    const Maps again = Copy(spans, n);
    EXPECT_EQ(std::memcmp(again.phase.data(), expected.phase.data(), n * sizeof(double)), 0) << threads;
  }
  omp_set_num_threads(saved);
}

// With one exposure, a weight of 1, 2 or 4 scales every coarser modulation exactly, and the
// uniformity is a ratio of them: the maps cannot differ in any bit.
TEST(SinusoidalAnalyserSpans, PowerOfTwoWeightsOfOneExposureGiveTheSameMaps) {
  // Dividing by a power of two changes only the exponent here: modulations 60 and 64 give 60/64
  // with weight 1 and 15/16 with weight 4, the same double.
  const int width = 260;
  const int height = 5;
  const std::size_t n = static_cast<std::size_t>(width) * height;
  SinusoidalAnalyserParams a = FourFrequencies();
  const std::vector<std::uint8_t> stack = Stack(a, width, height);
  std::vector<Maps> maps;
  for (int weight : {1, 2, 4}) {
    a.exposure_weights[0] = weight;
    SinusoidalFringeAnalyser analyser;
    analyser.params = a;
    analyser.Decode(stack.data(), width, height);
    // The analyser ends with this pass of the loop, so its maps are copied out before that.
    maps.push_back(Copy(analyser, n));
  }
  for (std::size_t k = 1; k < maps.size(); ++k) {
    EXPECT_EQ(std::memcmp(maps[k].phase.data(), maps[0].phase.data(), n * sizeof(double)), 0) << k;
    EXPECT_EQ(std::memcmp(maps[k].quality.data(), maps[0].quality.data(), n * sizeof(double)), 0) << k;
    EXPECT_EQ(maps[k].mask, maps[0].mask) << k;
  }
}

}  // namespace
}  // namespace Zelk
