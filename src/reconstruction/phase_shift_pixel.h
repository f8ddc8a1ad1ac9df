#pragma once

// The phase-shift decoder one pixel at a time: the fit of N samples, its residual and the decode of
// a pixel of one exposure or the best of several. The lanes (phase_shift_lanes.h) decode as these
// do, bit for bit; the decoder's loops inline them, so that the compiler can vectorise the loops.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "reconstruction/phase_shift_decoder.h"
#include "reconstruction/phase_shift_table_layout.h"
#include "reconstruction/phase_tables.h"

namespace Zelk {
namespace phase_shift {

constexpr int kMaxExposures = 3;
// A background plus modulation at or above this is treated as saturated.
constexpr double kSaturation = 250.0;
// Eight-step sums over this are the cosine and sine parts of the fitted sinusoid.
constexpr double kEightStepScale = 2.0 * 2.414213562373095;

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

// A decode's input, settings and outputs, as its loops hand them to the pixels.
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

}  // namespace phase_shift
}  // namespace Zelk
