#include "reconstruction/phase_shift_decoder.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "reconstruction/box_smooth.h"
#include "reconstruction/phase_shift_decoder_wide.h"
#include "reconstruction/phase_tables.h"
#include "reconstruction/wide_lanes.h"

namespace Zelk {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kSqrt3 = 1.7320508075688772;
constexpr int kSquareHalf = 765;
constexpr int kSqrt3RowHalf = 510;
constexpr int kSqrt3ColHalf = 1020;

// The arctangent tables are laid out in tiles of 16 rows (sine sums) by 32 columns (cosine
// sums), one 4 KiB page each. Neighbouring pixels of a fine pattern look up entries all around
// a circle; row by row, a tile holds far more of them than a page of a plain row-major table
// (a dozen kilobytes a row), so the look-ups miss the address translation cache far less.
// Eight-step sums over this are the cosine and sine parts of the fitted sinusoid.
constexpr double kEightStepScale = 2.0 * 2.414213562373095;

// x / kEightStepScale for every eight-step sum x, -765 ... 765: the four-pixel residual looks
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

// The bytes b0, b1 of two neighbouring pixels as two doubles at [2 * (b0 + 256 * b1)], and
// t / 8 for every sum t of eight bytes: the eight-step residual reads its samples and their mean
// from these instead of converting them lane by lane.
struct EightStepSamples {
  alignas(16) double pairs[2 * 65536];
  double eighths[8 * 255 + 1];
  EightStepSamples() {
    for (int b = 0; b < 65536; ++b) {
      pairs[2 * b] = b & 255;
      pairs[2 * b + 1] = b >> 8;
    }
    for (int t = 0; t <= 8 * 255; ++t) eighths[t] = t * 0.125;
  }
};

// Built on first use.
const EightStepSamples& EightStepSamplesOf() {
  static const EightStepSamples samples;
  return samples;
}

constexpr int kTileRowBits = 4;
constexpr int kTileColumnBits = 5;
constexpr int kTileBits = kTileRowBits + kTileColumnBits;
static_assert(kTileRowBits == kWideTileRowBits && kTileColumnBits == kWideTileColumnBits, "one table layout");

struct TableShape {
  int row_half;     // sine sums -row_half ... row_half
  int column_half;  // cosine sums -column_half ... column_half
  int tile_columns;
  int tile_rows;
  std::size_t Entries() const { return static_cast<std::size_t>(tile_rows) * tile_columns << kTileBits; }
};

constexpr int Tiles(int half, int bits) { return (2 * half + 1 + (1 << bits) - 1) >> bits; }

constexpr TableShape kSquareShape{kSquareHalf, kSquareHalf, Tiles(kSquareHalf, kTileColumnBits),
                                  Tiles(kSquareHalf, kTileRowBits)};
constexpr TableShape kSqrt3Shape{kSqrt3RowHalf, kSqrt3ColHalf, Tiles(kSqrt3ColHalf, kTileColumnBits),
                                 Tiles(kSqrt3RowHalf, kTileRowBits)};
// Eight pixels at a time form the tile numbers in 16-bit lanes.
static_assert(kSquareShape.tile_rows * kSquareShape.tile_columns <= 1 << 16 &&
                  kSqrt3Shape.tile_rows * kSqrt3Shape.tile_columns <= 1 << 16,
              "tile numbers fit 16 bits");

// Each table holds kInvalidPhase just before its first entry, at index -1: a pixel without phase
// looks it up like any other, its index all ones.
constexpr std::ptrdiff_t kInvalidIndex = -1;

// Where the entry of sine sum y and cosine sum x lies.
inline std::ptrdiff_t TableIndex(const TableShape& shape, int y, int x) {
  const int row = y + shape.row_half;
  const int column = x + shape.column_half;
  const int tile = (row >> kTileRowBits) * shape.tile_columns + (column >> kTileColumnBits);
  return (static_cast<std::ptrdiff_t>(tile) << kTileBits) + ((row & ((1 << kTileRowBits) - 1)) << kTileColumnBits) +
         (column & ((1 << kTileColumnBits) - 1));
}
constexpr int kMaxExposures = 3;
constexpr int kMaxSteps = 8;
// A background plus modulation at or above this is treated as saturated.
constexpr double kSaturation = 250.0;

double WrappedAngle(double y, double x) {
  double v = std::atan2(y, x) / kTwoPi;
  if (v < 0) v += 1.0;
  return v;
}

struct Fit {
  int x;
  int y;
  double a;
  double b;
};

template <int N>
inline Fit Kernel(const int* s) {
  Fit f{};
  PhaseSums<N>(s, f.y, f.x);
  double sum = 0;
  for (int k = 0; k < N; ++k) sum += s[k];
  f.a = sum / N;
  if constexpr (N == 4) {
    f.b = std::sqrt(static_cast<double>(f.x * f.x + f.y * f.y)) / 2.0;
  } else if constexpr (N == 6) {
    f.b = std::sqrt(static_cast<double>(f.x * f.x + 3 * f.y * f.y)) / 6.0;
  } else {
    f.b = std::sqrt(static_cast<double>(f.x * f.x + f.y * f.y)) / 4.82842712474619;
  }
  return f;
}

// Root mean square difference between the samples and the fitted sinusoid. The cosine and
// sine parts B*C and B*S are formed from x and y directly, so a pixel without modulation gets
// the residual of the constant fit instead of a division by zero.
template <int N>
inline double Residual(const int* s, const Fit& f) {
  if constexpr (N == 4) {
    const double r =
        static_cast<double>(s[0] * s[0] + s[1] * s[1] + s[2] * s[2] + s[3] * s[3]) - 4.0 * f.a * f.a - 2.0 * f.b * f.b;
    return std::sqrt((r > 0 ? r : 0.0) / 4.0);
  } else if constexpr (N == 6) {
    const double bc = f.x / 6.0;
    const double bs = 3.0 * f.y / 6.0;
    const double p = (bc - bs) / 2.0;
    const double q = (bc + bs) / 2.0;
    const double predicted[6] = {f.a + bc, f.a + p, f.a - q, f.a - bc, f.a - p, f.a + q};
    double sum = 0;
    for (int k = 0; k < 6; ++k) sum += (s[k] - predicted[k]) * (s[k] - predicted[k]);
    const double r = sum / 6.0;
    return std::sqrt(r > 0 ? r : 0.0);
  } else {
    const double k2 = kEightStepScale;
    const double bc = f.x / k2;
    const double bs = f.y / k2;
    const double h = 0.7071067811865476;
    const double predicted[8] = {f.a + bc, f.a + (bc - bs) * h, f.a - bs, f.a - (bc + bs) * h,
                                 f.a - bc, f.a + (bs - bc) * h, f.a + bs, f.a + (bc + bs) * h};
    double sum = 0;
    for (int k = 0; k < 8; ++k) sum += (s[k] - predicted[k]) * (s[k] - predicted[k]);
    const double r = sum / 8.0;
    return std::sqrt(r > 0 ? r : 0.0);
  }
}

struct DecodeJob {
  const std::uint8_t* images;  // image k of group g at images + (g * group_images + k) * n
  std::size_t n;
  std::size_t group_images;
  int exposures;
  bool residual;
  double threshold;
  const double* table;
  TableShape table_shape;
  double* modulation;
  double* background;  // null: not wanted
  double* own_background;
  double* residual_out;
  std::uint8_t* exposure_index;
  double* phase;
};

// One pixel of a single exposure, without branches: sample k at in[k * in_stride + i], the
// outputs at p. The optional outputs are template flags, not tests per pixel.
template <int N, bool kResidual, bool kBackground>
inline void DecodeSinglePixel(const DecodeJob& job, const std::uint8_t* in, std::size_t in_stride, std::ptrdiff_t i,
                              std::ptrdiff_t p) {
  int samples[N];
  for (int k = 0; k < N; ++k) samples[k] = in[static_cast<std::size_t>(k) * in_stride + i];
  const Fit f = Kernel<N>(samples);
  job.modulation[p] = f.b;
  if (kBackground) job.background[p] = f.a;
  if (kResidual) job.residual_out[p] = Residual<N>(samples, f);
  job.exposure_index[p] = 0;
  // Every sum of N bytes lies inside the table, so the look-up needs no guard.
  const double phase = job.table[TableIndex(job.table_shape, f.y, f.x)];
  job.phase[p] = f.b > job.threshold ? phase : kInvalidPhase;
}

// Where a single exposure is smoothed, its rows are smoothed into each thread's scratch just
// before they are decoded, so the smoothed stack never travels to memory and back.
struct SmoothedRows {
  const std::uint8_t* raw;  // the unsmoothed images, `n` bytes apart
  int width;
  int height;
  std::uint8_t* scratch;  // N rows per thread
};

template <int N, bool kResidual, bool kBackground>
void DecodeSingleExposureShare(const DecodeJob& shared, const SmoothedRows* smoothing);

template <int N>
void DecodeSingleExposure(const DecodeJob& job, const SmoothedRows* smoothing) {
#pragma omp parallel
  {
    if (job.residual && job.background != nullptr)
      DecodeSingleExposureShare<N, true, true>(job, smoothing);
    else if (job.residual)
      DecodeSingleExposureShare<N, true, false>(job, smoothing);
    else if (job.background != nullptr)
      DecodeSingleExposureShare<N, false, true>(job, smoothing);
    else
      DecodeSingleExposureShare<N, false, false>(job, smoothing);
  }
}

// One pixel of several exposures: the best-modulated unsaturated exposure decodes it, sample k
// of group g at job.images[(g * group_images + k) * job.n + p]. The background is written
// where the job has one.
template <int N>
inline void DecodeBestExposurePixel(const DecodeJob& job, std::ptrdiff_t p) {
  int samples[kMaxExposures][N];
  Fit fits[kMaxExposures];
  for (int k = 0; k < N; ++k) samples[0][k] = job.images[static_cast<std::size_t>(k) * job.n + p];
  fits[0] = Kernel<N>(samples[0]);
  for (int e = 1; e < job.exposures; ++e) {
    const std::uint8_t* group = job.images + static_cast<std::size_t>(e) * job.group_images * job.n;
    for (int k = 0; k < N; ++k) samples[e][k] = group[static_cast<std::size_t>(k) * job.n + p];
    fits[e] = Kernel<N>(samples[e]);
  }
  int chosen = 0;
  if (job.exposures > 1) {
    // The best-modulated unsaturated exposure; failing that, the darkest one.
    int best = -1;
    for (int e = 0; e < job.exposures; ++e) {
      const Fit& f = fits[e];
      if (f.b > 0 && f.a + f.b < kSaturation && (best < 0 || f.b > fits[best].b)) best = e;
    }
    if (best < 0) {
      best = 0;
      for (int e = 1; e < job.exposures; ++e)
        if (fits[e].a < fits[best].a) best = e;
    }
    chosen = best;
  }
  const Fit& f = fits[chosen];
  job.modulation[p] = f.b;
  if (job.background != nullptr) job.background[p] = f.a;
  if (job.residual) job.residual_out[p] = Residual<N>(samples[chosen], f);
  job.exposure_index[p] = static_cast<std::uint8_t>(chosen);
  job.phase[p] = f.b > job.threshold ? job.table[TableIndex(job.table_shape, f.y, f.x)] : kInvalidPhase;
}

template <int N>
void DecodePixels(DecodeJob job, const SmoothedRows* smoothing) {
  if (job.exposures == 1) {
    DecodeSingleExposure<N>(job, smoothing);
    return;
  }
  // Only a single exposure may leave the background out.
  if (job.background == nullptr) job.background = job.own_background;
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(job.n);
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t p = 0; p < n; ++p) DecodeBestExposurePixel<N>(job, p);
}

#if defined(__SSE2__)
// The sum of (s[k] - predicted[k])^2 over k, in order from a zero start; the first square
// needs no addition, as zero plus a square (never -0) is the square.
template <int N>
inline __m128d SquaredDifferences(const __m128d* s, const __m128d* predicted) {
  __m128d d = _mm_sub_pd(s[0], predicted[0]);
  __m128d sum = _mm_mul_pd(d, d);
  for (int k = 1; k < N; ++k) {
    d = _mm_sub_pd(s[k], predicted[k]);
    sum = _mm_add_pd(sum, _mm_mul_pd(d, d));
  }
  return sum;
}

// Residual<N> of two pixels of four or six steps, operation for operation: samples s,
// background a, modulation b, cosine sum x and sine sum y as doubles. Halving and dividing by
// four are multiplications, exactly. (Eight steps have EightStepResidualRun.)
template <int N>
inline __m128d ResidualLanes(const __m128d* s, __m128d a, __m128d b, __m128d x, __m128d y) {
  __m128d r;
  if constexpr (N == 4) {
    // The sum of squares is an exact integer, whatever the order.
    __m128d squares = _mm_mul_pd(s[0], s[0]);
    for (int k = 1; k < 4; ++k) squares = _mm_add_pd(squares, _mm_mul_pd(s[k], s[k]));
    r = _mm_sub_pd(_mm_sub_pd(squares, _mm_mul_pd(_mm_mul_pd(_mm_set1_pd(4.0), a), a)),
                   _mm_mul_pd(_mm_mul_pd(_mm_set1_pd(2.0), b), b));
    // Dividing by a power of two is multiplying by its inverse, exactly.
    r = _mm_mul_pd(_mm_and_pd(_mm_cmpgt_pd(r, _mm_setzero_pd()), r), _mm_set1_pd(0.25));
    return _mm_sqrt_pd(r);
  } else {
    static_assert(N == 6, "four or six steps");
    const __m128d bc = _mm_div_pd(x, _mm_set1_pd(6.0));
    const __m128d bs = _mm_div_pd(_mm_mul_pd(_mm_set1_pd(3.0), y), _mm_set1_pd(6.0));
    const __m128d p = _mm_mul_pd(_mm_sub_pd(bc, bs), _mm_set1_pd(0.5));
    const __m128d q = _mm_mul_pd(_mm_add_pd(bc, bs), _mm_set1_pd(0.5));
    const __m128d predicted[6] = {_mm_add_pd(a, bc), _mm_add_pd(a, p), _mm_sub_pd(a, q),
                                  _mm_sub_pd(a, bc), _mm_sub_pd(a, p), _mm_add_pd(a, q)};
    r = SquaredDifferences<6>(s, predicted);
    r = _mm_div_pd(r, _mm_set1_pd(6.0));
  }
  return _mm_sqrt_pd(_mm_and_pd(_mm_cmpgt_pd(r, _mm_setzero_pd()), r));
}

// Two 32-bit lanes (0 and 1, or 2 and 3 when `upper`) of 16-bit lanes 0 ... 3 as doubles.
inline __m128d LanesAsDoubles(__m128i words, bool upper) {
  const __m128i wide = _mm_srai_epi32(_mm_unpacklo_epi16(words, words), 16);
  return _mm_cvtepi32_pd(upper ? _mm_shuffle_epi32(wide, 0xee) : wide);
}

// The sine and cosine sums of N samples per 16-bit lane (the sine sum weighted for the squared
// norm as well).
template <int N>
inline void LaneSums(const __m128i* s, __m128i* sine, __m128i* cosine, __m128i* weighted_sine) {
  if constexpr (N == 4) {
    *sine = _mm_sub_epi16(s[3], s[1]);
    *cosine = _mm_sub_epi16(s[0], s[2]);
    *weighted_sine = *sine;
  } else if constexpr (N == 6) {
    *sine = _mm_sub_epi16(_mm_add_epi16(s[4], s[5]), _mm_add_epi16(s[1], s[2]));
    const __m128i twice = _mm_sub_epi16(_mm_add_epi16(s[0], s[0]), _mm_add_epi16(s[3], s[3]));
    *cosine = _mm_add_epi16(twice, _mm_sub_epi16(_mm_add_epi16(s[1], s[5]), _mm_add_epi16(s[2], s[4])));
    *weighted_sine = _mm_add_epi16(*sine, _mm_add_epi16(*sine, *sine));
  } else {
    *sine =
        _mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(s[5], s[6]), s[7]), _mm_add_epi16(_mm_add_epi16(s[1], s[2]), s[3]));
    *cosine =
        _mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(s[0], s[1]), s[7]), _mm_add_epi16(_mm_add_epi16(s[3], s[4]), s[5]));
    *weighted_sine = *sine;
  }
}

// The samples of pixels p ... p + 3 of a single exposure as 16-bit lanes, and their sine and
// cosine sums (the sine sum weighted for the squared norm as well).
template <int N>
struct FourPixels {
  __m128i s[N];
  __m128i sine;
  __m128i cosine;
  __m128i weighted_sine;

  FourPixels() = default;
  // Sample k of pixel p at images[k * stride + p].
  FourPixels(const std::uint8_t* images, std::size_t stride, std::ptrdiff_t p) {
    const __m128i zero = _mm_setzero_si128();
    for (int k = 0; k < N; ++k) {
      std::int32_t bytes;
      std::memcpy(&bytes, images + static_cast<std::size_t>(k) * stride + p, sizeof bytes);
      s[k] = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero);
    }
    LaneSums<N>(s, &sine, &cosine, &weighted_sine);
  }
};

// The same for pixels p ... p + 7, in all eight 16-bit lanes.
template <int N>
struct EightPixels {
  __m128i s[N];
  __m128i sine;
  __m128i cosine;
  __m128i weighted_sine;

  EightPixels(const std::uint8_t* images, std::size_t stride, std::ptrdiff_t p) {
    const __m128i zero = _mm_setzero_si128();
    for (int k = 0; k < N; ++k)
      s[k] = _mm_unpacklo_epi8(
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(images + static_cast<std::size_t>(k) * stride + p)), zero);
    LaneSums<N>(s, &sine, &cosine, &weighted_sine);
  }

  // Pixels p + 4 * upper ... p + 4 * upper + 3 in the low lanes.
  FourPixels<N> Half(bool upper) const {
    FourPixels<N> four;
    const auto lanes = [upper](__m128i v) { return upper ? _mm_unpackhi_epi64(v, v) : v; };
    for (int k = 0; k < N; ++k) four.s[k] = lanes(s[k]);
    four.sine = lanes(sine);
    four.cosine = lanes(cosine);
    four.weighted_sine = lanes(weighted_sine);
    return four;
  }
};

// The residuals of four pixels of four or six steps into `out`, their modulation given.
template <int N>
inline void FourResiduals(const FourPixels<N>& four, const __m128d* modulation, double* out) {
  // Samples and their sum are not negative: widened with zeros, each converts by halves.
  const __m128i zero = _mm_setzero_si128();
  __m128i total = four.s[0];
  for (int k = 1; k < N; ++k) total = _mm_add_epi16(total, four.s[k]);
  __m128i wide[N + 1];
  for (int k = 0; k < N; ++k) wide[k] = _mm_unpacklo_epi16(four.s[k], zero);
  wide[N] = _mm_unpacklo_epi16(total, zero);
  for (int upper = 0; upper < 2; ++upper) {
    __m128d samples[N];
    for (int k = 0; k < N; ++k) samples[k] = _mm_cvtepi32_pd(upper == 1 ? _mm_shuffle_epi32(wide[k], 0xee) : wide[k]);
    const __m128d sum = _mm_cvtepi32_pd(upper == 1 ? _mm_shuffle_epi32(wide[N], 0xee) : wide[N]);
    // Dividing by four is multiplying by the inverse, exactly.
    const __m128d a = N == 6 ? _mm_div_pd(sum, _mm_set1_pd(N)) : _mm_mul_pd(sum, _mm_set1_pd(1.0 / N));
    _mm_storeu_pd(out + 2 * upper,
                  ResidualLanes<N>(samples, a, modulation[upper], LanesAsDoubles(four.cosine, upper == 1),
                                   LanesAsDoubles(four.sine, upper == 1)));
  }
}

// The modulation of squared norm n, as DecodeInLanes computes it, and the largest norm of N steps.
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

// Residual<8> of pixels p ... p + count - 1 (count even), operation for operation, two at a
// time: sample k of pixel i at images[k * stride + i], its cosine and sine sums at
// xy[2 * (i - p)] and xy[2 * (i - p) + 1], the sum of its samples at totals[i - p]. A pass of
// its own, after the sums: beside the table indices its lanes would not fit the registers.
inline void EightStepResidualRun(const std::uint8_t* images, std::size_t stride, std::ptrdiff_t p, std::ptrdiff_t count,
                                 const std::int16_t* xy, const std::int16_t* totals, double* out) {
  const EightStepSamples& table = EightStepSamplesOf();
  const double* part = EightStepPartOf();
  const __m128d h = _mm_set1_pd(0.7071067811865476);
  for (std::ptrdiff_t i = 0; i < count; i += 2) {
    const std::uint8_t* pixels = images + p + i;
    const auto sample = [&](int k) {
      std::uint16_t two;
      std::memcpy(&two, pixels + static_cast<std::size_t>(k) * stride, sizeof two);
      return _mm_load_pd(table.pairs + 2 * static_cast<std::size_t>(two));
    };
    const std::int16_t* sums = xy + 2 * i;
    const __m128d a = _mm_loadh_pd(_mm_load_sd(table.eighths + totals[i]), table.eighths + totals[i + 1]);
    const __m128d bc = _mm_loadh_pd(_mm_load_sd(part + sums[0]), part + sums[2]);
    const __m128d bs = _mm_loadh_pd(_mm_load_sd(part + sums[1]), part + sums[3]);
    // (bs - bc) * h is -((bc - bs) * h) exactly, and adding a negated value is subtracting it.
    const __m128d pd = _mm_mul_pd(_mm_sub_pd(bc, bs), h);
    const __m128d qd = _mm_mul_pd(_mm_add_pd(bc, bs), h);
    const __m128d samples[8] = {sample(0), sample(1), sample(2), sample(3),
                                sample(4), sample(5), sample(6), sample(7)};
    const __m128d predicted[8] = {_mm_add_pd(a, bc), _mm_add_pd(a, pd), _mm_sub_pd(a, bs), _mm_sub_pd(a, qd),
                                  _mm_sub_pd(a, bc), _mm_sub_pd(a, pd), _mm_add_pd(a, bs), _mm_add_pd(a, qd)};
    const __m128d sum = SquaredDifferences<8>(samples, predicted);
    const __m128d r = _mm_mul_pd(sum, _mm_set1_pd(0.125));
    _mm_storeu_pd(out + p + i, _mm_sqrt_pd(_mm_and_pd(_mm_cmpgt_pd(r, _mm_setzero_pd()), r)));
  }
}

// Pixels of a single exposure decoded in one go by DecodeInLanes.
constexpr std::ptrdiff_t kChunk = 256;

// Pixels of a single exposure in lanes, eight or four at a time, as DecodeSinglePixel decodes
// them (no background): the sums of at most eight bytes fit 16-bit lanes, so multiply-adds give
// the squared norms and the table indices exactly as the integer arithmetic of one pixel.
// A chunk of pixels goes through two passes (three with eight-step residuals): modulation,
// residual and table index, then the table look-ups. The look-ups of a fine pattern land all
// over the table and mostly miss the cache; in a pass of their own, many of them are under way
// at once. Returns the pixels done, a multiple of four.
template <int N, bool kResidual>
std::ptrdiff_t DecodeInLanes(const DecodeJob& job, std::ptrdiff_t count) {
  const TableShape& shape = job.table_shape;
  const __m128i halves = _mm_set1_epi32(static_cast<int>((shape.row_half << 16) | shape.column_half));
  const __m128i tile_weights = _mm_set1_epi32(static_cast<int>((shape.tile_columns << 16) | 1));
  const __m128i within_weights = _mm_set1_epi32((1 << (16 + kTileColumnBits)) | 1);
  const __m128i within_masks =
      _mm_set1_epi32(static_cast<int>((((1 << kTileRowBits) - 1) << 16) | ((1 << kTileColumnBits) - 1)));
  const __m128i high_words = _mm_set1_epi32(static_cast<int>(0xffff0000u));
  const __m128d divisor = _mm_set1_pd(N == 4 ? 2.0 : (N == 6 ? 6.0 : 4.82842712474619));
  // Four steps look their modulation up; the others are divided.
  const double* const root_half = N == 4 ? FourStepModulationOf() : nullptr;
  // A pixel whose modulation is not above the threshold has a norm below the limit; its index
  // ORed with the mask of that is kInvalidIndex.
  const __m128i limit = _mm_set1_epi32(NormLimit<N>(job.threshold));
  static_assert(kInvalidIndex == -1, "all ones");
  const std::ptrdiff_t done = count / 4 * 4;
  // The job's fields in locals: every store through the lanes may alias the job, and the
  // compiler would read them again after each.
  const std::uint8_t* const images = job.images;
  const std::size_t stride = job.n;
  const double* const table = job.table;
  double* const modulation_out = job.modulation;
  double* const residual_out = job.residual_out;
  std::uint8_t* const exposure_index = job.exposure_index;
  double* const phase_out = job.phase;
  alignas(16) std::int32_t at[kChunk];
  // Four steps without residual look their modulations up with the phases, from the norms
  // kept here: the indices come from memory, not out of the lanes one by one.
  constexpr bool kLateModulation = N == 4 && !kResidual;
  alignas(16) std::int32_t norm_at[kLateModulation ? kChunk : 4];
  // The eight-step residuals come in a pass of their own, from the sums kept here.
  constexpr bool kLateResidual = N == 8 && kResidual;
  alignas(16) std::int16_t xy_at[kLateResidual ? 2 * kChunk : 8];
  alignas(16) std::int16_t total_at[kLateResidual ? kChunk : 4];
  for (std::ptrdiff_t first = 0; first < done; first += kChunk) {
    const std::ptrdiff_t end = std::min(first + kChunk, done);
    // The outputs of four pixels but the phase, the norms given.
    const auto finish = [&](const FourPixels<N>& four, __m128i norm, std::ptrdiff_t p) {
      if constexpr (kLateModulation) {
        _mm_store_si128(reinterpret_cast<__m128i*>(norm_at + (p - first)), norm);
        return;
      }
      __m128d modulation[2];
      if constexpr (N == 4) {
        alignas(16) std::int32_t norms[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(norms), norm);
        modulation[0] = _mm_loadh_pd(_mm_load_sd(root_half + norms[0]), root_half + norms[1]);
        modulation[1] = _mm_loadh_pd(_mm_load_sd(root_half + norms[2]), root_half + norms[3]);
      } else {
        modulation[0] = _mm_div_pd(_mm_sqrt_pd(_mm_cvtepi32_pd(norm)), divisor);
        modulation[1] = _mm_div_pd(_mm_sqrt_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(norm, 0xee))), divisor);
      }
      _mm_storeu_pd(modulation_out + p, modulation[0]);
      _mm_storeu_pd(modulation_out + p + 2, modulation[1]);
      if constexpr (kResidual && !kLateResidual) FourResiduals<N>(four, modulation, residual_out + p);
    };
    // What the late residuals need of the pixels from p on, four or eight of them (`lanes`).
    const auto keep_sums = [&](const __m128i* samples, __m128i cosine, __m128i sine, std::ptrdiff_t p, int lanes) {
      __m128i total = samples[0];
      for (int k = 1; k < N; ++k) total = _mm_add_epi16(total, samples[k]);
      __m128i* xy = reinterpret_cast<__m128i*>(xy_at + 2 * (p - first));
      _mm_store_si128(xy, _mm_unpacklo_epi16(cosine, sine));
      if (lanes == 8) {
        _mm_store_si128(xy + 1, _mm_unpackhi_epi16(cosine, sine));
        _mm_store_si128(reinterpret_cast<__m128i*>(total_at + (p - first)), total);
      } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(total_at + (p - first)), total);
      }
    };
    // The look-ups come a pass later; asking for their lines now hides most of the wait.
    const auto prefetch = [&](std::ptrdiff_t p) {
      for (int q = 0; q < 4; ++q) _mm_prefetch(reinterpret_cast<const char*>(table + at[p - first + q]), _MM_HINT_T0);
    };
    std::ptrdiff_t p = first;
    // Eight pixels share the 16-bit work: TableIndex(y, x) is formed in 16-bit lanes as the
    // tile number (below 2^13) and the entry within the tile (below 2^9), and split into the
    // high and low halves of the 32-bit index. The norms take a multiply-add per four pixels.
    const __m128i row_halves = _mm_set1_epi16(static_cast<std::int16_t>(shape.row_half));
    const __m128i column_halves = _mm_set1_epi16(static_cast<std::int16_t>(shape.column_half));
    const __m128i tile_columns = _mm_set1_epi16(static_cast<std::int16_t>(shape.tile_columns));
    const __m128i row_mask = _mm_set1_epi16((1 << kTileRowBits) - 1);
    const __m128i column_mask = _mm_set1_epi16((1 << kTileColumnBits) - 1);
    for (; p + 8 <= end; p += 8) {
      const EightPixels<N> eight(images, stride, p);
      const __m128i row = _mm_add_epi16(eight.sine, row_halves);
      const __m128i column = _mm_add_epi16(eight.cosine, column_halves);
      const __m128i tile = _mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(row, kTileRowBits), tile_columns),
                                         _mm_srli_epi16(column, kTileColumnBits));
      const __m128i low = _mm_or_si128(
          _mm_or_si128(_mm_slli_epi16(tile, kTileBits), _mm_slli_epi16(_mm_and_si128(row, row_mask), kTileColumnBits)),
          _mm_and_si128(column, column_mask));
      const __m128i high = _mm_srli_epi16(tile, 16 - kTileBits);
      const __m128i norms[2] = {_mm_madd_epi16(_mm_unpacklo_epi16(eight.cosine, eight.sine),
                                               _mm_unpacklo_epi16(eight.cosine, eight.weighted_sine)),
                                _mm_madd_epi16(_mm_unpackhi_epi16(eight.cosine, eight.sine),
                                               _mm_unpackhi_epi16(eight.cosine, eight.weighted_sine))};
      const __m128i entries[2] = {_mm_unpacklo_epi16(low, high), _mm_unpackhi_epi16(low, high)};
      for (int half = 0; half < 2; ++half) {
        const __m128i index = _mm_or_si128(entries[half], _mm_cmpgt_epi32(limit, norms[half]));
        _mm_store_si128(reinterpret_cast<__m128i*>(at + (p + 4 * half - first)), index);
      }
      if (N != 4) {
        prefetch(p);
        prefetch(p + 4);
      }
      std::memset(exposure_index + p, 0, 8);
      finish(eight.Half(false), norms[0], p);
      finish(eight.Half(true), norms[1], p + 4);
      if constexpr (kLateResidual) keep_sums(eight.s, eight.cosine, eight.sine, p, 8);
    }
    if (p < end) {
      // The last four of the run.
      const FourPixels<N> four(images, stride, p);
      const __m128i pairs = _mm_unpacklo_epi16(four.cosine, four.sine);
      // x * x + y * y (x * x + 3 * y * y for six steps) and TableIndex(y, x), per pixel: the
      // shifted sums are below 2^15, the tile numbers below 2^16 after the multiply-add.
      const __m128i norm = _mm_madd_epi16(pairs, _mm_unpacklo_epi16(four.cosine, four.weighted_sine));
      const __m128i shifted = _mm_add_epi16(pairs, halves);
      const __m128i tile_of = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(shifted, kTileRowBits), high_words),
                                           _mm_srli_epi32(_mm_slli_epi32(shifted, 16), 16 + kTileColumnBits));
      const __m128i tile = _mm_slli_epi32(_mm_madd_epi16(tile_of, tile_weights), kTileBits);
      const __m128i entry = _mm_add_epi32(tile, _mm_madd_epi16(_mm_and_si128(shifted, within_masks), within_weights));
      const __m128i index = _mm_or_si128(entry, _mm_cmpgt_epi32(limit, norm));
      _mm_store_si128(reinterpret_cast<__m128i*>(at + (p - first)), index);
      if (N != 4) prefetch(p);
      std::memset(exposure_index + p, 0, 4);
      finish(four, norm, p);
      if constexpr (kLateResidual) keep_sums(four.s, four.cosine, four.sine, p, 4);
    }
    if constexpr (kLateResidual)
      EightStepResidualRun(images, stride, first, end - first, xy_at, total_at, residual_out);
#pragma GCC unroll 4
    for (std::ptrdiff_t p = first; p < end; p += 2) {
      const std::int32_t* index = at + (p - first);
      _mm_storeu_pd(phase_out + p, _mm_loadh_pd(_mm_load_sd(table + index[0]), table + index[1]));
      if constexpr (kLateModulation) {
        const std::int32_t* norm = norm_at + (p - first);
        _mm_storeu_pd(modulation_out + p, _mm_loadh_pd(_mm_load_sd(root_half + norm[0]), root_half + norm[1]));
      }
    }
  }
  return done;
}
#endif

// Pixels 0 ... count - 1 of a single exposure without background, four at a time where the
// machine has the lanes.
// The job moved on to pixel `first`, its samples at `images`, `stride` apart.
DecodeJob Shifted(const DecodeJob& job, const std::uint8_t* images, std::size_t stride, std::ptrdiff_t first) {
  DecodeJob part = job;
  part.images = images;
  part.n = stride;
  part.modulation += first;
  // A run without residuals may have no plane for them.
  if (part.residual_out != nullptr) part.residual_out += first;
  part.exposure_index += first;
  part.phase += first;
  return part;
}

#if defined(__SSE2__)
// Four and eight steps have AVX2 forms of their lanes.
template <int N, bool kResidual>
constexpr bool kHasWideLanes = N == 4 || N == 8;

// Pixels 0 ... count - 1 of a single exposure in AVX2 lanes, sixteen at a time: returns the
// pixels done.
template <int N, bool kResidual>
std::ptrdiff_t DecodeInWideLanes(const DecodeJob& job, std::ptrdiff_t count) {
  WideDecodeRun run{};
  run.images = job.images;
  run.stride = job.n;
  run.table = job.table;
  run.row_half = job.table_shape.row_half;
  run.column_half = job.table_shape.column_half;
  run.tile_columns = job.table_shape.tile_columns;
  run.norm_limit = NormLimit<N>(job.threshold);
  run.modulation = job.modulation;
  run.residual = kResidual ? job.residual_out : nullptr;
  run.exposure_index = job.exposure_index;
  run.phase = job.phase;
  if constexpr (N == 4) {
    run.four_step_modulations = FourStepModulationOf();
    return DecodeFourStepsWide(run, count);
  } else {
    run.eight_step_parts = EightStepPartOf();
    return DecodeEightStepsWide(run, count);
  }
}
#endif

template <int N, bool kResidual>
void DecodeRun(const DecodeJob& job, std::ptrdiff_t count) {
  std::ptrdiff_t done = 0;
#if defined(__SSE2__)
  if constexpr (kHasWideLanes<N, kResidual>) {
    if (UseWideLanes()) done = DecodeInWideLanes<N, kResidual>(job, count);
  }
  // The pixels the wide lanes leave, fewer than sixteen, in the narrow ones.
  if (done == 0)
    done = DecodeInLanes<N, kResidual>(job, count);
  else if (done < count)
    done += DecodeInLanes<N, kResidual>(Shifted(job, job.images + done, job.n, done), count - done);
#endif
  for (std::ptrdiff_t p = done; p < count; ++p) DecodeSinglePixel<N, kResidual, false>(job, job.images, job.n, p, p);
}

// The pixels 0 ... count - 1 of a span, on the calling thread.
template <int N>
void DecodeSpanPixels(const DecodeJob& shared, std::ptrdiff_t count) {
  const DecodeJob job = shared;
  if (job.exposures > 1) {
    for (std::ptrdiff_t p = 0; p < count; ++p) DecodeBestExposurePixel<N>(job, p);
  } else if (job.residual) {
    DecodeRun<N, true>(job, count);
  } else {
    DecodeRun<N, false>(job, count);
  }
}

// This thread's static share of a single exposure: no choice to make, so the loops vectorise.
template <int N, bool kResidual, bool kBackground>
void DecodeSingleExposureShare(const DecodeJob& shared, const SmoothedRows* smoothing) {
  // A private copy, so that the compiler sees no store into the output planes change it.
  const DecodeJob job = shared;
  if (smoothing == nullptr) {
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(job.n);
    if constexpr (kBackground) {
#pragma omp for simd schedule(static)
      for (std::ptrdiff_t p = 0; p < n; ++p) DecodeSinglePixel<N, kResidual, true>(job, job.images, job.n, p, p);
    } else {
      // Blocks of pixels; each pixel is decoded alone, so the blocking changes no result.
      constexpr std::ptrdiff_t kBlock = 4096;
      const std::ptrdiff_t blocks = (n + kBlock - 1) / kBlock;
#pragma omp for schedule(static)
      for (std::ptrdiff_t b = 0; b < blocks; ++b) {
        const std::ptrdiff_t first = b * kBlock;
        DecodeRun<N, kResidual>(Shifted(job, job.images + first, job.n, first), std::min(kBlock, n - first));
      }
    }
    return;
  }
  const std::size_t w = static_cast<std::size_t>(smoothing->width);
  std::uint8_t* rows = smoothing->scratch + static_cast<std::size_t>(omp_get_thread_num()) * N * w;
#pragma omp for schedule(static)
  for (int r = 0; r < smoothing->height; ++r) {
    for (int k = 0; k < N; ++k)
      BoxSmoothRow(smoothing->raw + static_cast<std::size_t>(k) * job.n, smoothing->width, smoothing->height, r,
                   rows + k * w);
    const std::ptrdiff_t base = static_cast<std::ptrdiff_t>(r) * static_cast<std::ptrdiff_t>(w);
    const std::ptrdiff_t columns = static_cast<std::ptrdiff_t>(w);
    if constexpr (kBackground) {
#pragma omp simd
      for (std::ptrdiff_t c = 0; c < columns; ++c) DecodeSinglePixel<N, kResidual, true>(job, rows, w, c, base + c);
    } else {
      DecodeRun<N, kResidual>(Shifted(job, rows, w, base), columns);
    }
  }
}

// Six steps index the table of sqrt(3)-scaled sums, four and eight the table of plain sums.
void UseTable(int steps, const double* sqrt3_table, const double* square_table, DecodeJob* job) {
  const bool sqrt3 = steps == 6;
  job->table = sqrt3 ? sqrt3_table : square_table;
  job->table_shape = sqrt3 ? kSqrt3Shape : kSquareShape;
}

}  // namespace

PhaseShiftDecoder::PhaseShiftDecoder()
    : square_table_(kSquareShape.Entries() + 1), sqrt3_table_(kSqrt3Shape.Entries() + 1) {
  double* square = square_table_.data() + 1;
  double* sqrt3 = sqrt3_table_.data() + 1;
#pragma omp parallel for schedule(static)
  for (int y = -kSquareHalf; y <= kSquareHalf; ++y)
    for (int x = -kSquareHalf; x <= kSquareHalf; ++x) square[TableIndex(kSquareShape, y, x)] = WrappedAngle(y, x);
#pragma omp parallel for schedule(static)
  for (int y = -kSqrt3RowHalf; y <= kSqrt3RowHalf; ++y)
    for (int x = -kSqrt3ColHalf; x <= kSqrt3ColHalf; ++x)
      sqrt3[TableIndex(kSqrt3Shape, y, x)] = WrappedAngle(y * kSqrt3, x);
  square[kInvalidIndex] = kInvalidPhase;
  sqrt3[kInvalidIndex] = kInvalidPhase;
}

void PhaseShiftDecoder::CheckParams(const PhaseShiftParams& settings) {
  if (settings.steps > kMaxSteps) throw std::range_error("phase shift step out of range");
  // Only these step counts have a kernel; anything else would decode garbage.
  if (settings.steps != 4 && settings.steps != 6 && settings.steps != 8)
    throw std::range_error("phase shift step out of range");
  // The exposure selection and the smoothing room hold three exposure groups.
  if (settings.exposure_count < 1 || settings.exposure_count > kMaxExposures)
    throw std::range_error("exposure count out of range");
  if (settings.exposure_count > 1 && settings.group_stride < 0)
    throw std::range_error("exposure group stride out of range");
}

void PhaseShiftDecoder::DecodeSpan(const PhaseShiftParams& settings, const PhaseShiftSpan& span, double* modulation,
                                   double* residual, std::uint8_t* exposure_index, double* phase) const {
  DecodeJob job{};
  job.images = span.samples;
  job.n = span.stride;
  job.group_images = span.group_images;
  job.exposures = settings.exposure_count;
  job.residual = residual != nullptr;
  job.threshold = settings.modulation_threshold;
  job.modulation = modulation;
  job.residual_out = residual;
  job.exposure_index = exposure_index;
  job.phase = phase;
  const std::ptrdiff_t count = span.count;
  UseTable(settings.steps, sqrt3_table_.data() + 1, square_table_.data() + 1, &job);
  if (settings.steps == 6)
    DecodeSpanPixels<6>(job, count);
  else if (settings.steps == 4)
    DecodeSpanPixels<4>(job, count);
  else
    DecodeSpanPixels<8>(job, count);
}

void PhaseShiftDecoder::Decode(const std::uint8_t* images, const int& width, const int& height, double* modulation,
                               double* background, double* residual, std::uint8_t* exposure_index, double* phase) {
  CheckParams(params);
  if (width < 1 || height < 1) return;

  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (block_.empty() || width != width_ || height != height_) {
    // Doubles first so that every region stays aligned whatever the pixel count.
    if (!block_.Allocate(57 * n + 1)) {
      width_ = height_ = 0;
      throw std::length_error("buffer size too big, malloc failed");
    }
    width_ = width;
    height_ = height;
  }
  active_ = params;

  double* own = reinterpret_cast<double*>(block_.data());
  DecodeJob job{};
  job.modulation = modulation ? modulation : own;
  // A single exposure skips a background nobody asked for; the exposure choice needs one.
  job.background = background;
  job.own_background = own + n;
  job.residual_out = residual ? residual : own + 2 * n;
  job.phase = phase ? phase : own + 3 * n;
  std::uint8_t* smoothed = block_.data() + 32 * n;
  job.exposure_index = exposure_index ? exposure_index : smoothed + 24 * n;

  const int steps = active_.steps;
  job.n = n;
  job.exposures = active_.exposure_count;
  job.residual = active_.compute_residual;
  job.threshold = active_.modulation_threshold;
  job.images = images;
  job.group_images = static_cast<std::size_t>(active_.group_stride);
  // One exposure is smoothed row by row inside the decode when every thread's rows fit the room
  // of the smoothed stack; otherwise the whole stack is smoothed first.
  SmoothedRows rows{images, width, height, smoothed};
  const SmoothedRows* fused = nullptr;
  const bool smooth = active_.smooth_images && active_.smoothing_kind == 0;
  if (smooth && job.exposures == 1 &&
      static_cast<std::size_t>(omp_get_max_threads()) * static_cast<std::size_t>(steps) <=
          24 * static_cast<std::size_t>(height)) {
    fused = &rows;
  } else if (smooth) {
    for (int g = 0; g < job.exposures; ++g)
      for (int k = 0; k < steps; ++k)
        BoxSmooth3x3(images + (static_cast<std::size_t>(g) * job.group_images + k) * n, width, height,
                     smoothed + static_cast<std::size_t>(g * steps + k) * n);
    job.images = smoothed;
    job.group_images = static_cast<std::size_t>(steps);
  }

  UseTable(steps, sqrt3_table_.data() + 1, square_table_.data() + 1, &job);
  if (steps == 6)
    DecodePixels<6>(job, fused);
  else if (steps == 4)
    DecodePixels<4>(job, fused);
  else
    DecodePixels<8>(job, fused);
}

}  // namespace Zelk
