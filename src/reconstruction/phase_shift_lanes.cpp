#include "reconstruction/phase_shift_lanes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "reconstruction/narrow_lanes.h"
#include "reconstruction/phase_shift_decoder.h"
#include "reconstruction/phase_shift_pixel.h"
#include "reconstruction/phase_shift_table_layout.h"

namespace Zelk {
namespace phase_shift {
namespace {

// The modulation of squared norm n, as the lanes compute it, and the largest norm of N steps.
template <int N>
double ModulationOfNorm(int n) {
  const double root = std::sqrt(static_cast<double>(n));
  return N == 4 ? root * 0.5 : root / (N == 6 ? 6.0 : 4.82842712474619);
}
template <int N>
constexpr int kLargestNorm = N == 4 ? 2 * 255 * 255 : (N == 6 ? 1020 * 1020 + 3 * 510 * 510 : 2 * 765 * 765);

// ModulationOfNorm<4>(n) for every four-step norm: a square root costs a pixel more than a
// look-up into this table (1 MiB, mostly a few hot stretches), and it holds the very result.
struct FourStepModulations {
  double value[kLargestNorm<4> + 1];
  FourStepModulations() {
    for (int n = 0; n <= kLargestNorm<4>; ++n) value[n] = ModulationOfNorm<4>(n);
  }
};

// The modulation of four-step norm n at [n]; built on first use.
const double* FourStepModulationOf() {
  static const FourStepModulations modulations;
  return modulations.value;
}

// x / kEightStepScale for every eight-step sum x, -765 ... 765: the eight-step residual looks
// the parts up instead of dividing.
struct EightStepParts {
  double value[2 * kSquareHalf + 1];
  EightStepParts() {
    for (int x = -kSquareHalf; x <= kSquareHalf; ++x) value[x + kSquareHalf] = x / kEightStepScale;
  }
};

// The part of sum x at [x]; built on first use.
const double* EightStepPartOf() {
  static const EightStepParts parts;
  return parts.value + kSquareHalf;
}

// The smallest squared norm whose modulation is greater than `threshold` (one past the largest
// norm when none is): the modulation grows with the norm (the rounded root and the rounded
// quotient never fall as it grows), so a pixel has a phase exactly when its norm is at least
// this. Each thread keeps the limit of the last threshold.
template <int N>
int NormLimit(double threshold) {
  thread_local std::uint64_t cached_bits = 0;
  thread_local int cached_limit = -1;
  std::uint64_t bits;
  std::memcpy(&bits, &threshold, sizeof bits);
  if (cached_limit >= 0 && bits == cached_bits) return cached_limit;
  int n = kLargestNorm<N> + 1;
  if (ModulationOfNorm<N>(kLargestNorm<N>) > threshold) {
    // A guess from the unrounded inverse, then steps to the exact limit.
    const double root = threshold * (N == 4 ? 2.0 : (N == 6 ? 6.0 : 4.82842712474619));
    n = root <= 0 ? 0
                  : (root >= std::sqrt(static_cast<double>(kLargestNorm<N>)) ? kLargestNorm<N>
                                                                             : static_cast<int>(root * root));
    while (n > 0 && ModulationOfNorm<N>(n - 1) > threshold) --n;
    while (!(ModulationOfNorm<N>(n) > threshold)) ++n;
  }
  cached_bits = bits;
  cached_limit = n;
  return n;
}

#if defined(__SSE2__)
using Lanes = NarrowLanes;

// The bytes b0, b1 of two neighbouring pixels as two doubles at [2 * (b0 + 256 * b1)]: SSE2 has no
// widening of bytes to 32 bits, and the residuals of six and eight steps read their samples from
// this instead of unpacking them twice.
struct SamplePairs {
  alignas(16) double pairs[2 * 65536];
  SamplePairs() {
    for (int b = 0; b < 65536; ++b) {
      pairs[2 * b] = b & 255;
      pairs[2 * b + 1] = b >> 8;
    }
  }
};

// Two bytes as doubles, from the table of pairs (built on first use).
class SampleReader {
 public:
  SampleReader() : pairs_(Table().pairs) {}
  __m128d operator()(const std::uint8_t* at) const {
    std::uint16_t two;
    std::memcpy(&two, at, sizeof two);
    return _mm_load_pd(pairs_ + 2 * static_cast<std::size_t>(two));
  }

 private:
  static const SamplePairs& Table() {
    static const SamplePairs table;
    return table;
  }
  const double* pairs_;
};

#include "reconstruction/phase_shift_lanes.inc"
#endif

}  // namespace

LanesRun LanesRun::From(std::ptrdiff_t first) const {
  LanesRun part = *this;
  part.images += first;
  part.modulation += first;
  // A run without residuals has no plane for them.
  if (part.residual != nullptr) part.residual += first;
  part.exposure_index += first;
  part.phase += first;
  return part;
}

void PrepareLanes(int steps, double threshold, LanesRun* run) {
  if (steps == 4) {
    run->norm_limit = NormLimit<4>(threshold);
    run->four_step_modulations = FourStepModulationOf();
  } else if (steps == 6) {
    run->norm_limit = NormLimit<6>(threshold);
  } else {
    run->norm_limit = NormLimit<8>(threshold);
    run->eight_step_parts = EightStepPartOf();
  }
}

std::ptrdiff_t DecodeInNarrowLanes(int steps, const LanesRun& run, std::ptrdiff_t count) {
#if defined(__SSE2__)
  return DecodeInLanes(steps, run, count);
#else
  (void)steps;
  (void)run;
  (void)count;
  return 0;
#endif
}

}  // namespace phase_shift
}  // namespace Zelk
