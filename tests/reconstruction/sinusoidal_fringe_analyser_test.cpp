// The row-wise analyser against a frequency-by-frequency reference: every output bit for bit,
// whatever the exposures, smoothing, step counts and thread count.
#include "reconstruction/sinusoidal_fringe_analyser.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "reconstruction/phase_shift_decoder.h"
#include "reconstruction/rounding.h"

namespace Zelk {
namespace {

// The three outputs being compared: the unwrapped phase, the quality it was judged by, and a mask
// of 0 or 1.
struct Maps {
  std::vector<double> absolute;
  std::vector<double> quality;
  std::vector<std::uint8_t> mask;
};

// Each frequency decoded over the whole image, then every pixel unwrapped and judged alone.
Maps Reference(const SinusoidalAnalyserParams& a, const std::uint8_t* images, int width, int height) {
  const std::size_t n = static_cast<std::size_t>(width) * height;
  const std::size_t f = static_cast<std::size_t>(a.num_frequencies);
  int total = 0;
  for (int i = 0; i < a.num_frequencies; ++i) total += a.steps[i];
  // With a background wanted the decoder takes its one-pixel-at-a-time road.
  std::vector<double> wrapped(f * n), modulation(f * n), residual(f * n), background(f * n);
  std::vector<std::uint8_t> index(f * n);
  PhaseShiftDecoder decoder;
  std::size_t first = 0;
  for (std::size_t i = 0; i < f; ++i) {
    PhaseShiftParams& p = decoder.params;
    p.steps = a.steps[i];
    p.exposure_count = a.exposure_count;
    // The distance in images between exposures. It may exceed the images used: the test with
    // several exposures uses 6 + 4 + 8 = 18 of every 20. Without a set group size the exposures
    // follow each other directly.
    p.group_stride = a.images_per_group >= 1 ? a.images_per_group : total;
    // The judging below reads the residual of the last frequency only.
    p.compute_residual = i + 1 == f;
    p.modulation_threshold = a.modulation_threshold;
    p.smooth_images = a.smooth_images;
    p.smoothing_kind = a.smoothing_kind;
    decoder.Decode(images + first * n, width, height, &modulation[i * n], &background[i * n], &residual[i * n],
                   &index[i * n], &wrapped[i * n]);
    first += static_cast<std::size_t>(a.steps[i]);
  }
  Maps out{std::vector<double>(n), std::vector<double>(n), std::vector<std::uint8_t>(n)};
  const std::size_t last = f - 1;
  // A threshold of zero or less becomes a tiny positive one, so any modulation that passes m > t
  // can be divided by.
  const double t = a.modulation_threshold > 0 ? a.modulation_threshold : 1e-6;
  const double low = a.border_fraction * a.fringes[last];
  const double high = (1.0 - a.border_fraction) * a.fringes[last];
  for (std::size_t p = 0; p < n; ++p) {
    double running = wrapped[p];
    bool valid = running != kInvalidPhase;
    double largest_error = 0;
    for (std::size_t k = 1; k < f; ++k) {
      const double w = wrapped[k * n + p];
      // An invalid phase only marks the pixel. The unwrapping carries on with it, because the
      // quality is still written for such a pixel and must match as well.
      if (w == kInvalidPhase) valid = false;
      // Phases are counted in fringes. With 1 and then 4 fringes, a running phase of 0.3 predicts
      // 1.2; a wrapped 0.25 leaves 0.95, which rounds to 1, so the running phase becomes 1.25 with
      // an error of 0.05.
      const double predicted = running * static_cast<double>(a.fringes[k]) / static_cast<double>(a.fringes[k - 1]);
      running = RoundHalfAway(predicted - w) + w;
      // The step to the last frequency is left out of the error. Rounding keeps each error to
      // about half a fringe, so the consistency runs from 1 down to about 0, and with one or two
      // frequencies it is exactly 1.
      if (k < last) largest_error = std::max(largest_error, std::fabs(running - predicted));
    }
    const double consistency = 1.0 - 2.0 * largest_error;
    const double m = modulation[last * n + p];
    const double r = residual[last * n + p];
    // A residual of 10 under a modulation of 40 gives 0.75. A residual as large as the modulation
    // gives 0, which also avoids dividing by a modulation of zero.
    const double fit = r < m ? 1.0 - r / m : 0.0;
    double uniformity;
    // Written as a negation so that a NaN modulation would be rejected too.
    if (!(m > t)) {
      uniformity = 0;
    } else if (f == 1) {
      // With no coarser frequency to compare, infinity drops out of the minimum taken below.
      uniformity = std::numeric_limits<double>::infinity();
    } else {
      double smallest = std::numeric_limits<double>::infinity();
      double largest = -std::numeric_limits<double>::infinity();
      // -1 means not yet decided: a weak frequency sets 0 and leaves the loop, and that 0 must
      // survive the check after it.
      uniformity = -1;
      for (std::size_t k = 0; k < last; ++k) {
        const double mk = modulation[k * n + p];
        if (!(mk > t)) {
          uniformity = 0;
          break;
        }
        // Modulations are brought to a common scale by the weight of the exposure chosen at this
        // pixel. 60 at weight 2 and 40 at weight 1 become 30 and 40, a uniformity of 0.75.
        const double q = mk / static_cast<double>(a.exposure_weights[index[k * n + p]]);
        smallest = std::min(smallest, q);
        largest = std::max(largest, q);
      }
      if (uniformity < 0) uniformity = smallest / largest;
    }
    const double quality = std::min(std::min(consistency, fit), uniformity);
    out.quality[p] = quality;
    const double phase = valid ? running : kInvalidPhase;
    // The quality must exceed its threshold strictly, while both ends of the phase range are
    // allowed. A rejected pixel loses its phase but keeps its quality.
    const bool trusted = quality > a.quality_threshold && low <= phase && phase <= high;
    out.mask[p] = trusted ? 1 : 0;
    out.absolute[p] = trusted ? phase : kInvalidPhase;
  }
  return out;
}

// Fringes with noise over a ramp of positions; some exposures dark, some saturated, some pixels
// without any fringe, so that every rule of the judging gets its turn.
std::vector<std::uint8_t> Stack(const SinusoidalAnalyserParams& a, int width, int height, unsigned seed) {
  const std::size_t n = static_cast<std::size_t>(width) * height;
  int total = 0;
  for (int i = 0; i < a.num_frequencies; ++i) total += a.steps[i];
  const int stride = a.images_per_group >= 1 ? a.images_per_group : total;
  // The last exposure needs only the images in use, not a full group: three exposures of 20 with
  // 18 used take 2 * 20 + 18 = 58 images. Spare images between groups stay 0.
  std::vector<std::uint8_t> stack(static_cast<std::size_t>(stride) * (a.exposure_count - 1) * n + total * n, 0);
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 2.0);
  for (int g = 0; g < a.exposure_count; ++g) {
    // Gains of 0.5, 1.1 and 1.7. The brightest fringe, 110 + 70 = 180, reaches 306 at the third
    // and is cut to 255, while the first stays near 90.
    const double gain = 0.5 + 0.6 * g;
    int image = g * stride;
    for (int i = 0; i < a.num_frequencies; ++i) {
      for (int k = 0; k < a.steps[i]; ++k, ++image) {
        for (std::size_t p = 0; p < n; ++p) {
          // Positions start at 0.005 and stay below 0.995, just inside both ends of the phase
          // range.
          const double u = 0.005 + 0.99 * static_cast<double>(p % width) / width;
          // Rows 4, 9 and so on have an amplitude of 0.5, well under the noise.
          const double b = (p / width) % 5 == 4 ? 0.5 : 70.0;
          const double v =
              gain * (110 + b * std::cos(2 * M_PI * (u * a.fringes[i] + double(k) / a.steps[i]))) + noise(random);
          stack[static_cast<std::size_t>(image) * n + p] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
        }
      }
    }
  }
  return stack;
}

struct RowLog {
  std::vector<int> calls;
  std::vector<double> copy;  // each row's phase as the callback saw it
  SinusoidalFringeAnalyser* analyser;
  int width;
};

// Runs during the decode and reads the analyser's phase map, so a row must be complete when it is
// reported. Each call touches only its own row of the copy and its own counter, which lets
// different rows report from different threads.
void LogRow(int row, void* user) {
  auto* log = static_cast<RowLog*>(user);
  const double* phase = log->analyser->GetPhaseMap();
  const std::size_t base = static_cast<std::size_t>(row) * log->width;
  std::memcpy(&log->copy[base], phase + base, log->width * sizeof(double));
  ++log->calls[static_cast<std::size_t>(row)];
}

// Decodes one stack with the reference and then with the analyser on one and on three threads. The
// reference runs once, before the thread count is changed.
void ExpectSameAsReference(const SinusoidalAnalyserParams& a, int width, int height) {
  const std::vector<std::uint8_t> stack = Stack(a, width, height, 7);
  const Maps expected = Reference(a, stack.data(), width, height);
  const std::size_t n = static_cast<std::size_t>(width) * height;
  int trusted = 0;
  for (std::uint8_t m : expected.mask) trusted += m;
  // Settings that trust every pixel or none would make the comparison nearly empty, so the stack
  // must yield both.
  EXPECT_GT(trusted, 0);
  EXPECT_LT(trusted, static_cast<int>(n));
  const int saved = omp_get_max_threads();
  for (int threads : {1, 3}) {
    omp_set_num_threads(threads);
    SinusoidalFringeAnalyser analyser;
    analyser.params = a;
    RowLog log{std::vector<int>(static_cast<std::size_t>(height)), std::vector<double>(n), &analyser, width};
    analyser.DecodeRows(stack.data(), width, height, &LogRow, &log);
    EXPECT_EQ(std::memcmp(analyser.GetPhaseMap(), expected.absolute.data(), n * sizeof(double)), 0) << threads;
    EXPECT_EQ(std::memcmp(analyser.GetQualityMap(), expected.quality.data(), n * sizeof(double)), 0) << threads;
    EXPECT_EQ(std::memcmp(analyser.GetMask(), expected.mask.data(), n), 0) << threads;
    EXPECT_EQ(std::memcmp(log.copy.data(), expected.absolute.data(), n * sizeof(double)), 0) << threads;
    // Each row must be reported exactly once, whichever thread decoded it.
    for (int c : log.calls) EXPECT_EQ(c, 1);
    // The decoder keeps the last frequency's settings for the owner's own decodes.
    EXPECT_EQ(analyser.phase_decoder().params.steps, a.steps[a.num_frequencies - 1]);
    EXPECT_TRUE(analyser.phase_decoder().params.compute_residual);
  }
  omp_set_num_threads(saved);
}

// 301 columns leave a short stretch at the end of each row, and row 4 of the nine has next to no
// fringe.
TEST(SinusoidalFringeAnalyserRows, SmoothedSingleExposureMatchesTheReference) {
  SinusoidalAnalyserParams a;
  a.num_frequencies = 4;
  const int fringes[] = {1, 4, 20, 100};
  const int steps[] = {4, 4, 4, 8};
  std::copy(fringes, fringes + 4, a.fringes);
  std::copy(steps, steps + 4, a.steps);
  a.smooth_images = true;
  a.modulation_threshold = 1.5;
  a.exposure_weights[0] = 1;
  ExpectSameAsReference(a, 301, 9);
}

TEST(SinusoidalFringeAnalyserRows, SeveralExposuresMatchTheReference) {
  SinusoidalAnalyserParams a;
  a.num_frequencies = 3;
  const int fringes[] = {1, 8, 40};
  const int steps[] = {6, 4, 8};
  std::copy(fringes, fringes + 3, a.fringes);
  std::copy(steps, steps + 3, a.steps);
  a.exposure_count = 3;
  // Two images more than the 6 + 4 + 8 in use, so an analyser that stepped by the used images
  // would read the wrong exposure.
  a.images_per_group = 20;
  a.quality_threshold = 0.3;
  for (bool smooth : {false, true}) {
    a.smooth_images = smooth;
    ExpectSameAsReference(a, 259, 6);
  }
}

// One frequency needs no unwrapping and has no uniformity, so where the modulation suffices its
// quality is the fit alone. Five frequencies with mixed step counts make the longest chain of
// predictions here.
TEST(SinusoidalFringeAnalyserRows, OneFrequencyAndFiveFrequenciesMatchTheReference) {
  SinusoidalAnalyserParams one;
  one.num_frequencies = 1;
  one.fringes[0] = 16;
  one.steps[0] = 6;
  one.exposure_count = 2;
  one.smooth_images = true;
  ExpectSameAsReference(one, 130, 5);

  SinusoidalAnalyserParams five;
  five.num_frequencies = 5;
  const int fringes[] = {1, 2, 8, 32, 160};
  const int steps[] = {4, 6, 8, 4, 8};
  std::copy(fringes, fringes + 5, five.fringes);
  std::copy(steps, steps + 5, five.steps);
  five.smooth_images = true;
  five.smoothing_kind = 1;  // no smoothing of this kind
  five.modulation_threshold = 0.5;
  ExpectSameAsReference(five, 517, 4);
}

TEST(SinusoidalFringeAnalyserRows, EveryStepCountAsTheLastFrequencyMatchesTheReference) {
  // The last frequency's decode also yields the residual of the fit.
  for (int last_steps : {4, 6, 8}) {
    SinusoidalAnalyserParams a;
    a.num_frequencies = 2;
    a.fringes[0] = 1;
    a.fringes[1] = 12;
    // The first frequency gets a step count different from the last, 6 before 4 and 4 before 6 or
    // 8, so the decoder's settings must change between the two.
    a.steps[0] = last_steps == 4 ? 6 : 4;
    a.steps[1] = last_steps;
    // With a single coarser frequency the smallest and largest scaled modulation are the same
    // number, so the uniformity is 1 whatever the weight.
    a.exposure_weights[0] = 3;
    a.modulation_threshold = 2;
    ExpectSameAsReference(a, 263, 5);
  }
}

}  // namespace
}  // namespace Zelk
