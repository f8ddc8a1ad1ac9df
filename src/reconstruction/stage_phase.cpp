/*
 * Turns captured fringe images into phase, one pixel at a time. FPP_PhaseShifting yields a wrapped
 * phase in periods, through arctangent tables for 3, 4, 6 or 8 steps when a table shape exists and
 * through atan2 otherwise. That phase becomes absolute in one of two ways: UnwrapPhase combines
 * several frequencies, or CombineGrayPhase adds the orders DecodeGrayOrders read from Gray-code
 * images. Pixels without a phase carry kInvalidPhase, which both recognise by comparing with
 * kPhaseLimit. The pixel loops carry no state between iterations, so they run in parallel.
 */
#include "reconstruction/stage_phase.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/log.h"
#include "reconstruction/gray_code_decoder.h"
#include "reconstruction/phase_shift_decoder.h"
#include "reconstruction/phase_tables.h"
#include "reconstruction/rounding.h"

namespace Zelk {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kSqrt3 = 1.7320508075688772;
// Lies below the 1000.0 that marks an invalid pixel, so a plain comparison finds the marker
// without testing doubles for equality.
constexpr double kPhaseLimit = 999.0;

struct Trig {
  std::vector<double> cos;
  std::vector<double> sin;
  explicit Trig(int n) : cos(static_cast<std::size_t>(n)), sin(static_cast<std::size_t>(n)) {
    for (int k = 0; k < n; ++k) {
      cos[static_cast<std::size_t>(k)] = std::cos(kTwoPi * k / n);
      sin[static_cast<std::size_t>(k)] = std::sin(kTwoPi * k / n);
    }
  }
};

// Amplitude of the fitted sinusoid from the samples.
template <int N>
double Amplitude(const int* s, int sine, int cosine) {
  // For samples m + A cos(t + 2 pi k / 3), sqrt(3) * (s[1] - s[2]) equals -3 A sin t, hence the
  // division by 3. The product is cut to a whole number first: a difference of 10 gives 17, not
  // 17.32.
  if constexpr (N == 3) {
    const double t = std::trunc(kSqrt3 * (s[1] - s[2]));
    return std::sqrt(t * t + static_cast<double>(cosine) * cosine) / 3.0;
  } else if constexpr (N == 4) {
    return std::sqrt(static_cast<double>(sine) * sine + static_cast<double>(cosine) * cosine) / 2.0;
  } else {
    // Samples half a period apart differ by twice the sinusoid's value and the mean cancels. The
    // squares of the N / 2 differences add up to N * A * A, so dividing by N leaves the squared
    // amplitude.
    double sum = 0;
    for (int k = 0; k < N / 2; ++k) sum += static_cast<double>(s[k] - s[k + N / 2]) * (s[k] - s[k + N / 2]);
    return std::sqrt(sum / N);
  }
}

template <int N>
void TablePhase(const WrappedPhaseArgs& a, const PhaseTableShape& shape, const Trig& trig) {
  const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(a.pixels);
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t p = 0; p < count; ++p) {
    const std::uint8_t* px = a.stack.data + static_cast<std::size_t>(p) * a.stack.pixel_stride;
    int s[N];
    int lo = 255, hi = 0;
    double sum = 0;
    for (int k = 0; k < N; ++k) {
      s[k] = px[static_cast<std::size_t>(k) * a.stack.image_stride];
      lo = std::min(lo, s[k]);
      hi = std::max(hi, s[k]);
      sum += s[k];
    }
    double& out = a.phase[static_cast<std::size_t>(p) * a.phase_stride];
    // Tested before the lookup, so low-contrast pixels cost no table access. A span equal to the
    // threshold passes.
    if (hi - lo < a.contrast_threshold) {
      out = kInvalidPhase;
      continue;
    }
    int sine, cosine;
    PhaseSums<N>(s, sine, cosine);
    double phi = LookUpPhase(a.tables, shape, sine, cosine);
    // Moves the negative half of the signed range up by one period: -0.25 becomes 0.75.
    if (a.signed_tables && phi < 0) phi += 1.0;
    if (a.fit_residual_ratio > 0) {
      const double mean = sum / N;
      const double amplitude = Amplitude<N>(s, sine, cosine);
      const double c = std::cos(kTwoPi * phi);
      const double si = std::sin(kTwoPi * phi);
      double squares = 0;
      for (int k = 0; k < N; ++k) {
        // cos(2 pi (phi + k / N)) by the angle sum.
        const double model =
            mean + amplitude * (c * trig.cos[static_cast<std::size_t>(k)] - si * trig.sin[static_cast<std::size_t>(k)]);
        squares += (model - s[k]) * (model - s[k]);
      }
      // This is the root of the squared sum divided by N, not the RMS residual, which is sqrt(N)
      // times larger. Four residuals of 2 give sqrt(16) / 4 = 1, so ratios must be chosen for this
      // measure.
      if (std::sqrt(squares) / N > amplitude * a.fit_residual_ratio) {
        out = kInvalidPhase;
        continue;
      }
    }
    out = phi;
  }
}

// Serves step counts without a table path; it reads neither the tables nor fit_residual_ratio.
void AnyStepPhase(const WrappedPhaseArgs& a, const Trig& trig) {
  const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(a.pixels);
  const int n = a.steps;
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t p = 0; p < count; ++p) {
    const std::uint8_t* px = a.stack.data + static_cast<std::size_t>(p) * a.stack.pixel_stride;
    int lo = 255, hi = 0;
    double cosine = 0, sine = 0;
    for (int k = 0; k < n; ++k) {
      const int v = px[static_cast<std::size_t>(k) * a.stack.image_stride];
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      cosine += v * trig.cos[static_cast<std::size_t>(k)];
      sine += v * trig.sin[static_cast<std::size_t>(k)];
    }
    double& out = a.phase[static_cast<std::size_t>(p) * a.phase_stride];
    if (hi - lo < a.contrast_threshold) {
      out = kInvalidPhase;
      continue;
    }
    // Over three or more equal steps the mean drops out of both sums, leaving n / 2 * A * cos and
    // -n / 2 * A * sin of the phase. That explains the minus sign, and atan2 cancels the common
    // factor.
    double phi = std::atan2(-sine, cosine) / kTwoPi;
    if (phi < 0) phi += 1.0;
    out = phi;
  }
}

}  // namespace

void FPP_PhaseShifting(const WrappedPhaseArgs& args) {
  ZELK_LOG_DEBUG("FPP_PhaseShifting");
  if (args.steps < 1 || args.stack.data == nullptr || args.phase == nullptr) return;
  const Trig trig(args.steps);
  const PhaseTableShape* shape = PhaseTableShapeFor(args.steps);
  // A null shape selects 0 and so the default branch, which keeps the table cases from
  // dereferencing it.
  switch (shape == nullptr ? 0 : args.steps) {
    case 3: TablePhase<3>(args, *shape, trig); break;
    case 4: TablePhase<4>(args, *shape, trig); break;
    case 6: TablePhase<6>(args, *shape, trig); break;
    case 8: TablePhase<8>(args, *shape, trig); break;
    default: AnyStepPhase(args, trig); break;
  }
}

double UnwrapPhase(const double* wrapped, int count, const int* fringes) {
  // The negated comparison also rejects NaN, which a test for >= would let through.
  for (int k = 0; k < count; ++k)
    if (!(wrapped[k] < kPhaseLimit)) return kInvalidPhase;
  // Each phase, scaled to the next fringe count, predicts the next absolute phase, and rounding
  // picks the whole period closest to it. With fringes 1 and 8, phases 0.4 and 0.25 predict 3.2,
  // so the order is 3 and the result 3.25.
  if (fringes[0] == 1 || count == 1) {
    double phase = wrapped[0];
    for (int k = 1; k < count; ++k)
      phase = wrapped[k] + RoundHalfAway(fringes[k] * phase / fringes[k - 1] - wrapped[k]);
    return phase;
  }
  // The difference of two neighbouring wrapped phases, brought back into one period, is the
  // wrapped phase of a pattern with fringes[k] - fringes[k - 1] periods.
  auto beat = [&](int k) {
    const double b = wrapped[k] - wrapped[k - 1];
    return b < 0 ? b + 1.0 : b;
  };
  // Unambiguous only if the two fringe counts differ by 1, so that the beat spans the whole range
  // once. With 15 and 16 fringes, phases 0.5 and 0.8 give a beat of 0.3, a prediction of 4.8 and
  // order 4.
  if (count == 2) return wrapped[1] + RoundHalfAway(beat(1) * fringes[1] - wrapped[1]);
  // The beat of the two beats must span the range once, as with 49, 56 and 64 fringes (differences
  // 7 and 8). Phases 0.7, 0.8 and 0.2 give b1 = 0.1, b2 = 0.4 and b01 = 0.3; then b = 2.4 over
  // spacing 8, and the result is 19.2.
  if (count == 3) {
    const double b1 = beat(1);
    const double b2 = beat(2);
    double b01 = b2 - b1;
    if (b01 < 0) b01 += 1.0;
    const double spacing = fringes[2] - fringes[1];
    const double b = b2 + RoundHalfAway(b01 * spacing - b2);
    return wrapped[2] + RoundHalfAway(fringes[2] * b / spacing - wrapped[2]);
  }
  return wrapped[count - 1];
}

// With 64 fringes, phases from 0.64 to 63.36 are kept.
double CutPhaseBorder(double phase, int last_fringes) {
  return (phase < 0.01 * last_fringes || phase > 0.99 * last_fringes) ? kInvalidPhase : phase;
}

void MeanOfImages(const StackView& images, int count, std::size_t pixels, double* mean) {
  // Avoids a division by zero below; `mean` is then left unwritten.
  if (count < 1) return;
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(pixels);
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t p = 0; p < n; ++p) {
    const std::uint8_t* px = images.data + static_cast<std::size_t>(p) * images.pixel_stride;
    double sum = 0;
    for (int k = 0; k < count; ++k) sum += px[static_cast<std::size_t>(k) * images.image_stride];
    mean[p] = sum / count;
  }
}

void DecodeGrayOrders(const GrayDecodeArgs& a) {
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(a.pixels);
  const int bits = a.bits;
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t p = 0; p < n; ++p) {
    const std::uint8_t* px = a.code_images.data + static_cast<std::size_t>(p) * a.code_images.pixel_stride;
    std::uint32_t word = 0;
    for (int j = 0; j < bits; ++j) {
      const bool on = a.mean[p] < px[static_cast<std::size_t>(j) * a.code_images.image_stride];
      // Image 0 lands in the highest of the `bits` bits: with 4 bits, image 0 sets bit 3 and image
      // 3 sets bit 0.
      word |= static_cast<std::uint32_t>(on) << (bits - 1 - j);
    }
    // The coarse order takes the Gray word as read, the half-period order its binary form; the two
    // inputs are not interchangeable.
    a.coarse_order[p] = static_cast<std::uint8_t>(CoarseOrder(word, bits));
    a.half_period_order[p] = static_cast<std::uint8_t>(HalfPeriodOrder(GrayToBinary(word, bits)));
  }
}

void CombineGrayPhase(const GrayCombineArgs& a) {
  // With 5 bits there are 16 periods. Projector type 1 then has first = 0.5 and last = 15.5, and
  // scale = 1280 / 1200 stretches the 15 periods between the margins back to 16. Type 0 does the
  // same with 896 / 854.
  const double periods = static_cast<double>(1u << (a.bits - 1));
  double first = 0, last = 99999999999.0, scale = 1.0;
  if (a.projector_type == 1) {
    first = 40 * periods / 1280;
    last = 1240 * periods / 1280;
    scale = 1.0666666666666667;
  } else if (a.projector_type == 0) {
    first = 21 * periods / 896;
    last = 875 * periods / 896;
    scale = 1.0491803278688525;
  }
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(a.pixels);
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t p = 0; p < n; ++p) {
    const double phi = a.wrapped[static_cast<std::size_t>(p) * a.wrapped_stride];
    double out = kInvalidPhase;
    if (phi < kPhaseLimit) {
      const double g = phi + static_cast<double>(OrderFromCodes(phi, a.coarse_order[p], a.half_period_order[p]));
      // Outside the projected columns the code only saw the margin: no phase there.
      if (g >= first && g <= last) out = (g - first) * scale;
    }
    a.absolute[p] = out;
  }
}

}  // namespace Zelk
