// Duet matching, last passes before triangulation: sub-pixel refinement of the fine matches, their
// selection by quality and gathering into records; and the clean-up of isolated matches.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(_OPENMP)
#include <omp.h>
#endif

#include "reconstruction/duet_fpp.h"
#include "reconstruction/duet_packed_rows.h"
#include "reconstruction/linear_algebra.h"

namespace Zelk {
namespace {

constexpr double kRefineDeterminant = 1e-8;
constexpr int kRefineRadius = 2;
constexpr int kWindowSize = (2 * kRefineRadius + 1) * (2 * kRefineRadius + 1);

// s, s + period or s - period, whichever lies nearest to `target` (s first, then s + period).
double NearestCopy(double s, double period, double target) {
  double winner = s;
  if (std::fabs(s + period - target) < std::fabs(s - target)) winner = s + period;
  if (std::fabs(winner - period - target) < std::fabs(winner - target)) winner -= period;
  return winner;
}

// The least-squares plane v ~ a*du + b*dv + c over window offsets, by its normal equations. The offsets
// are small integers, so the normal matrix is summed exactly in integers; the right-hand sides are
// summed in visiting order, as a general fit over the listed points would.
struct PlaneNormalSums {
  int uu = 0, uv = 0, u = 0, vv = 0, v = 0, count = 0;
  void Add(int du, int dv) {
    uu += du * du;
    uv += du * dv;
    u += du;
    vv += dv * dv;
    v += dv;
    ++count;
  }
  void Matrix(double* m) const {
    const double rows[9] = {double(uu), double(uv), double(u), double(uv),   double(vv),
                            double(v),  double(u),  double(v), double(count)};
    std::copy(rows, rows + 9, m);
  }
};

void AddPlaneRhs(int du, int dv, double value, double* rhs) {
  rhs[0] += static_cast<double>(du) * value;
  rhs[1] += static_cast<double>(dv) * value;
  rhs[2] += 1.0 * value;
}

void SolvePlane(const double* inverse, const double* rhs, double* plane) {
  for (int i = 0; i < 3; ++i)
    plane[i] = inverse[i * 3] * rhs[0] + inverse[i * 3 + 1] * rhs[1] + inverse[i * 3 + 2] * rhs[2];
}

// Rows per run of the static split of the refinement.
constexpr int kRefineRowRun = 4;

// What the refinement of one capture reads besides the pixel's own match and phases.
struct RefineScene {
  const double* right_main;
  const double* right_secondary;
  int width;
  int height;
  double period;     // of the secondary phase
  double tolerance;  // on both phases
  const double* full_inverse;
#if defined(__SSE2__)
  // The inverse, each entry in both lanes, and the last column and row as doubles.
  __m128d full_inverse_lanes[9];
  __m128d last_column, last_row;
#endif
  // The tolerance is well below half the period, so only values about a period away can be moved
  // within it by NearestCopy.
  bool copies_near;
};

// Phases are small numbers or the invalid mark; against pixel phases of at most this size, rounding in the
// nearest-copy arithmetic stays far below the margins the shortcut of the pair fit relies on.
constexpr double kModeratePhase = 1048576.0;

// The plane-fit sums of one pixel's window.
struct WindowFit {
  PlaneNormalSums sums;
  double main_rhs[3] = {0.0, 0.0, 0.0};
  double secondary_rhs[3] = {0.0, 0.0, 0.0};
};

// The window around (mc, mr) clipped to the image, visited row by row as the plane fits expect.
void FitWindow(const RefineScene& scene, int mc, int mr, double lm, double ls, WindowFit* fit) {
  const int w = scene.width;
  const int dv_first = std::max(-kRefineRadius, -mr), dv_last = std::min(kRefineRadius, scene.height - 1 - mr);
  const int du_first = std::max(-kRefineRadius, -mc), du_last = std::min(kRefineRadius, w - 1 - mc);
  for (int dv = dv_first; dv <= dv_last; ++dv) {
    const std::size_t q0 = static_cast<std::size_t>(mr + dv) * w + mc;
    for (int du = du_first; du <= du_last; ++du) {
      const double main = scene.right_main[q0 + du];
      if (!(std::fabs(main - lm) < scene.tolerance)) continue;
      const double secondary = NearestCopy(scene.right_secondary[q0 + du], scene.period, ls);
      if (!(std::fabs(secondary - ls) < scene.tolerance)) continue;
      fit->sums.Add(du, dv);
      AddPlaneRhs(du, dv, main, fit->main_rhs);
      AddPlaneRhs(du, dv, secondary, fit->secondary_rhs);
    }
  }
}

#if defined(__SSE2__)
// Of the 5 x 5 window, one row's kept offsets as the even bits of ten (bit 2i for du = i - kRefineRadius,
// the odd bits being the other lane's): how many, and the sums of du and du * du over them.
constexpr int kRowBits = 0x155;
struct RowKept {
  int count[kRowBits + 1];
  int u[kRowBits + 1];
  int uu[kRowBits + 1];
};

constexpr RowKept MakeRowKept() {
  RowKept t{};
  for (int bits = 0; bits <= kRowBits; ++bits)
    for (int i = 0; i < 5; ++i)
      if (bits & (1 << (2 * i))) {
        const int du = i - kRefineRadius;
        t.count[bits] += 1;
        t.u[bits] += du;
        t.uu[bits] += du * du;
      }
  return t;
}

constexpr RowKept kRowKept = MakeRowKept();

// sum + k * v for a small integer k, exactly: the product by +-1 is +-v and by +-2 is +-(v + v), and adding
// -x is taking x away. A zero k adds nothing, as 0 * v is a zero when v is finite, which is all the fits
// ever add.
inline __m128d AddMultiple(__m128d sum, int k, __m128d v) {
  switch (k) {
    case 1: return _mm_add_pd(sum, v);
    case -1: return _mm_sub_pd(sum, v);
    case 2: return _mm_add_pd(sum, _mm_add_pd(v, v));
    case -2: return _mm_sub_pd(sum, _mm_add_pd(v, v));
    default: return sum;
  }
}

// FitWindow of two pixels whose windows lie wholly inside the image, one per lane of SSE2 doubles, each
// lane doing exactly the operations of FitWindow for its pixel. A value the scalar fit skips is masked to
// +0.0 before it is scaled and added; whatever the scale, that adds a zero, which changes no sum: every sum
// starts at +0.0 and so is never -0.0. kNeighbours: the second pixel's window is the first's moved one
// column right, so each lane pair of a window row is one unaligned load.
//
// kNearCopies: the secondary values are taken as they are, without looking for their nearest copy, which
// is what NearestCopy gives wherever it could matter, provided no value of the window lies more than half
// a period from the pixel's own (then false is returned and the sums are of no use). Indeed, with the
// tolerance below half a period and values of moderate size: a value within the tolerance is its own
// nearest copy, as either shifted copy lies more than the tolerance away; and a value between the
// tolerance and half a period away is skipped either way, as its shifted copies lie more than half a
// period away, and the copy NearestCopy may rebuild by shifting up and down again (only for values about
// half a period away) is not within the tolerance either.
// The right-hand sides of the plane fits of a pair of windows, one pixel per lane.
struct PairRhs {
  __m128d main[3];
  __m128d secondary[3];
};

template <bool kNeighbours, bool kNearCopies>
struct PairWindow {
  const double* main[2];
  const double* secondary[2];
  std::ptrdiff_t w;
  __m128d lm2, ls2, tolerance, period, half_period, magnitude;

  PairWindow(const RefineScene& scene, const int* mc, const int* mr, const double* lm, const double* ls) {
    w = scene.width;
    for (int lane = 0; lane < 2; ++lane) {
      const std::size_t centre = static_cast<std::size_t>(mr[lane]) * scene.width + mc[lane];
      main[lane] = scene.right_main + centre;
      secondary[lane] = scene.right_secondary + centre;
    }
    lm2 = _mm_set_pd(lm[1], lm[0]);
    ls2 = _mm_set_pd(ls[1], ls[0]);
    tolerance = _mm_set1_pd(scene.tolerance);
    period = _mm_set1_pd(scene.period);
    half_period = _mm_set1_pd(0.5 * scene.period);
    magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  }

  __m128d Abs(__m128d v) const { return _mm_and_pd(v, magnitude); }
  static __m128d Select(__m128d take, __m128d a, __m128d b) {
    return _mm_or_pd(_mm_and_pd(take, a), _mm_andnot_pd(take, b));
  }
  static __m128d Pair(const double* a, const double* b) {
    return kNeighbours ? _mm_loadu_pd(a) : _mm_loadh_pd(_mm_load_sd(a), b);
  }

  // Whether offset (du, dv) is kept, lane by lane, with its main and secondary values; *farthest grows
  // to the largest distance of a secondary value, as read, from the pixel's own (one that is not a number
  // leaves it alone, as a comparison with it would).
  __m128d Keep(int du, int dv, __m128d* main_out, __m128d* secondary_out, __m128d* farthest) const {
    const std::ptrdiff_t at = dv * w + du;
    const __m128d main_value = Pair(main[0] + at, main[1] + at);
    const __m128d raw = Pair(secondary[0] + at, secondary[1] + at);
    __m128d secondary_value = raw;
    __m128d secondary_off;
    if constexpr (kNearCopies) {
      secondary_off = Abs(_mm_sub_pd(raw, ls2));
      *farthest = _mm_max_pd(secondary_off, *farthest);
    } else {
      // NearestCopy, lane by lane.
      const __m128d raw_off = Abs(_mm_sub_pd(raw, ls2));
      *farthest = _mm_max_pd(raw_off, *farthest);
      const __m128d up = _mm_add_pd(raw, period);
      secondary_value = Select(_mm_cmplt_pd(Abs(_mm_sub_pd(up, ls2)), raw_off), up, raw);
      const __m128d down = _mm_sub_pd(secondary_value, period);
      secondary_value = Select(_mm_cmplt_pd(Abs(_mm_sub_pd(down, ls2)), Abs(_mm_sub_pd(secondary_value, ls2))), down,
                               secondary_value);
      secondary_off = Abs(_mm_sub_pd(secondary_value, ls2));
    }
    *main_out = main_value;
    *secondary_out = secondary_value;
    return _mm_and_pd(_mm_cmplt_pd(Abs(_mm_sub_pd(main_value, lm2)), tolerance),
                      _mm_cmplt_pd(secondary_off, tolerance));
  }

  // The normal sums of both lanes' kept offsets, gathered as bits (see RowKept) and summed exactly in
  // integers.
  void KeptSums(WindowFit* fits) const {
    int kept[2][5];
    __m128d main_value, secondary_value, farthest = _mm_setzero_pd();
    for (int dv = -kRefineRadius; dv <= kRefineRadius; ++dv) {
      int row_bits = 0;
      for (int du = -kRefineRadius; du <= kRefineRadius; ++du)
        row_bits |= _mm_movemask_pd(Keep(du, dv, &main_value, &secondary_value, &farthest))
                    << (2 * (du + kRefineRadius));
      // Lane 0 holds the even bits, lane 1 the odd ones.
      kept[0][dv + kRefineRadius] = row_bits & kRowBits;
      kept[1][dv + kRefineRadius] = (row_bits >> 1) & kRowBits;
    }
    for (int lane = 0; lane < 2; ++lane) {
      PlaneNormalSums s;
      for (int dv = -kRefineRadius; dv <= kRefineRadius; ++dv) {
        const int bits = kept[lane][dv + kRefineRadius];
        const int count = kRowKept.count[bits], u = kRowKept.u[bits];
        s.uu += kRowKept.uu[bits];
        s.uv += u * dv;
        s.u += u;
        s.vv += count * dv * dv;
        s.v += count * dv;
        s.count += count;
      }
      fits[lane].sums = s;
    }
  }
};

// The normal sums of a window kept whole.
constexpr PlaneNormalSums FullWindowSums() {
  PlaneNormalSums s;
  for (int dv = -kRefineRadius; dv <= kRefineRadius; ++dv)
    for (int du = -kRefineRadius; du <= kRefineRadius; ++du) {
      s.uu += du * du;
      s.uv += du * dv;
      s.u += du;
      s.vv += dv * dv;
      s.v += dv;
      ++s.count;
    }
  return s;
}

// One offset (du, dv) of a pair of windows added to the right-hand sides of both planes.
inline __attribute__((always_inline)) void AddToRhs(int du, int dv, __m128d main, __m128d secondary, __m128d* main_rhs,
                                                    __m128d* secondary_rhs) {
  main_rhs[0] = AddMultiple(main_rhs[0], du, main);
  secondary_rhs[0] = AddMultiple(secondary_rhs[0], du, secondary);
  main_rhs[1] = AddMultiple(main_rhs[1], dv, main);
  secondary_rhs[1] = AddMultiple(secondary_rhs[1], dv, secondary);
  main_rhs[2] = _mm_add_pd(main_rhs[2], main);
  secondary_rhs[2] = _mm_add_pd(secondary_rhs[2], secondary);
}

// Both windows kept whole: their right-hand sides stay in the lanes for SolveRefinedPair, and their
// normal sums are those of a full window.
inline void KeepWholePair(const __m128d* main_rhs, const __m128d* secondary_rhs, WindowFit* fits, PairRhs* pair) {
  for (int i = 0; i < 3; ++i) {
    pair->main[i] = main_rhs[i];
    pair->secondary[i] = secondary_rhs[i];
  }
  constexpr PlaneNormalSums kFull = FullWindowSums();
  fits[0].sums = fits[1].sums = kFull;
}

// The sums are made as the window is read; which offsets were kept is worked out again, offset by offset,
// only for the few windows not kept whole.
// Kept out of line: inlined into the row loop, four unrolled copies crowd the registers of each other.
template <bool kNeighbours, bool kNearCopies>
__attribute__((noinline)) bool FitWindowPair(const RefineScene& scene, const int* mc, const int* mr, const double* lm,
                                             const double* ls, WindowFit* fits, PairRhs* pair) {
  static_assert(kRefineRadius == 2, "the kept-offset bits assume a 5 x 5 window");
  const PairWindow<kNeighbours, kNearCopies> window(scene, mc, mr, lm, ls);
  __m128d farthest = _mm_setzero_pd();
  __m128d whole = _mm_castsi128_pd(_mm_set1_epi32(-1));
  __m128d main_rhs[3] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
  __m128d secondary_rhs[3] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
#pragma GCC unroll 5
  for (int dv = -kRefineRadius; dv <= kRefineRadius; ++dv) {
#pragma GCC unroll 5
    for (int du = -kRefineRadius; du <= kRefineRadius; ++du) {
      __m128d main, secondary;
      const __m128d keep = window.Keep(du, dv, &main, &secondary, &farthest);
      whole = _mm_and_pd(whole, keep);
      const __m128d kept_main = _mm_and_pd(keep, main);
      const __m128d kept_secondary = _mm_and_pd(keep, secondary);
      AddToRhs(du, dv, kept_main, kept_secondary, main_rhs, secondary_rhs);
    }
  }
  // Judged only now, so that the sums are made as the window is read, not kept back until it is judged.
  const bool near = _mm_movemask_pd(_mm_cmpgt_pd(farthest, window.half_period)) == 0;
  if (kNearCopies && !near) return false;
  // Windows kept whole are solved in their lanes (SolveRefinedPair); the others one by one.
  if (_mm_movemask_pd(whole) == 3) {
    KeepWholePair(main_rhs, secondary_rhs, fits, pair);
  } else {
    alignas(16) double rhs[6][2];
    for (int i = 0; i < 3; ++i) {
      _mm_store_pd(rhs[i], main_rhs[i]);
      _mm_store_pd(rhs[3 + i], secondary_rhs[i]);
    }
    for (int lane = 0; lane < 2; ++lane) {
      for (int i = 0; i < 3; ++i) {
        fits[lane].main_rhs[i] = rhs[i][lane];
        fits[lane].secondary_rhs[i] = rhs[3 + i][lane];
      }
    }
    window.KeptSums(fits);
  }
  // Without kNearCopies: whether the window could have been fitted with them.
  return near;
}

// How a pair of windows read without masks turned out.
enum class WholePass { kWhole, kPartial, kFar };

// FitWindowPair<kNeighbours, true> for the common case of two windows kept whole: the values are summed
// as read, unmasked, and only the largest and smallest value of each plane are kept, to judge afterwards
// whether every offset passed. Where both windows were whole the sums are the masked ones (a mask of all
// ones changes nothing) and kWhole is returned; kPartial when some offset may have been skipped, and kFar
// when a secondary value lies more than half a period away (the sums are then of no use either way).
// A rounded difference v - s never decreases as v grows, for a finite s and values that are numbers, so
// the largest and smallest differences from the pixel's phase are those of the largest and smallest
// values, and |d| < t is -t < d < t. The extremes start at the infinities, which any value replaces;
// a value that is not a number may take their place and lose them, but then the sums are not finite:
// the judgement of a whole window asks for finite sums of the plain values (so every value is finite) and
// finite pixel phases. Else the window goes the masked way, which judges its distances again, so only
// kFar and kWhole must be sure: kFar is, as extremes that are numbers are values read. The pixel's
// secondary phase is of moderate size wherever this fit is tried.
template <bool kNeighbours>
__attribute__((noinline)) WholePass FitWholeWindowPair(const RefineScene& scene, const int* mc, const int* mr,
                                                       const double* lm, const double* ls, WindowFit* fits,
                                                       PairRhs* pair) {
  const PairWindow<kNeighbours, true> window(scene, mc, mr, lm, ls);
  const __m128d infinity = _mm_set1_pd(std::numeric_limits<double>::infinity());
  __m128d main_low = infinity, secondary_low = infinity;
  __m128d main_high = _mm_sub_pd(_mm_setzero_pd(), infinity), secondary_high = main_high;
  __m128d main_rhs[3] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
  __m128d secondary_rhs[3] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
#pragma GCC unroll 5
  for (int dv = -kRefineRadius; dv <= kRefineRadius; ++dv) {
#pragma GCC unroll 5
    for (int du = -kRefineRadius; du <= kRefineRadius; ++du) {
      const std::ptrdiff_t at = dv * window.w + du;
      const __m128d main = window.Pair(window.main[0] + at, window.main[1] + at);
      const __m128d secondary = window.Pair(window.secondary[0] + at, window.secondary[1] + at);
      main_high = _mm_max_pd(main_high, main);
      main_low = _mm_min_pd(main_low, main);
      secondary_high = _mm_max_pd(secondary_high, secondary);
      secondary_low = _mm_min_pd(secondary_low, secondary);
      AddToRhs(du, dv, main, secondary, main_rhs, secondary_rhs);
      // Each offset is done before the next is read: left to itself the compiler reads ahead and runs
      // out of registers.
      asm(""
          : "+x"(main_high), "+x"(main_low), "+x"(secondary_high), "+x"(secondary_low), "+x"(main_rhs[0]),
            "+x"(main_rhs[1]), "+x"(main_rhs[2]), "+x"(secondary_rhs[0]), "+x"(secondary_rhs[1]),
            "+x"(secondary_rhs[2]));
    }
  }
  const __m128d secondary_up = _mm_sub_pd(secondary_high, window.ls2);
  const __m128d secondary_down = _mm_sub_pd(secondary_low, window.ls2);
  const __m128d negative_half_period = _mm_sub_pd(_mm_setzero_pd(), window.half_period);
  if (_mm_movemask_pd(_mm_or_pd(_mm_cmpgt_pd(secondary_up, window.half_period),
                                _mm_cmplt_pd(secondary_down, negative_half_period))) != 0)
    return WholePass::kFar;
  // x - x is zero for a finite x and not a number otherwise.
  const __m128d finite_test =
      _mm_add_pd(_mm_add_pd(_mm_sub_pd(main_rhs[2], main_rhs[2]), _mm_sub_pd(secondary_rhs[2], secondary_rhs[2])),
                 _mm_add_pd(_mm_sub_pd(window.lm2, window.lm2), _mm_sub_pd(window.ls2, window.ls2)));
  const __m128d negative_tolerance = _mm_sub_pd(_mm_setzero_pd(), window.tolerance);
  const __m128d main_within = _mm_and_pd(_mm_cmplt_pd(_mm_sub_pd(main_high, window.lm2), window.tolerance),
                                         _mm_cmpgt_pd(_mm_sub_pd(main_low, window.lm2), negative_tolerance));
  const __m128d secondary_within =
      _mm_and_pd(_mm_cmplt_pd(secondary_up, window.tolerance), _mm_cmpgt_pd(secondary_down, negative_tolerance));
  const __m128d whole = _mm_and_pd(_mm_cmpord_pd(finite_test, finite_test), _mm_and_pd(main_within, secondary_within));
  if (_mm_movemask_pd(whole) != 3) return WholePass::kPartial;
  KeepWholePair(main_rhs, secondary_rhs, fits, pair);
  return WholePass::kWhole;
}

// *straddling: whether the row's last window reached across the wrap of the secondary phase, where the
// values must be taken at their nearest copies. Such windows come in runs, along the wrap, so the next
// one is then fitted that way straight away. Either way gives the same sums.
template <bool kNeighbours>
void FitWindowPair(const RefineScene& scene, const int* mc, const int* mr, const double* lm, const double* ls,
                   WindowFit* fits, PairRhs* pair, bool* straddling) {
  const bool moderate = std::fabs(ls[0]) < kModeratePhase && std::fabs(ls[1]) < kModeratePhase;
  const bool near_copies = scene.copies_near && moderate;
  if (near_copies && !*straddling) {
    const WholePass pass = FitWholeWindowPair<kNeighbours>(scene, mc, mr, lm, ls, fits, pair);
    if (pass == WholePass::kWhole) return;
    if (pass == WholePass::kPartial && FitWindowPair<kNeighbours, true>(scene, mc, mr, lm, ls, fits, pair)) return;
  }
  const bool near = FitWindowPair<kNeighbours, false>(scene, mc, mr, lm, ls, fits, pair);
  if (near_copies) *straddling = !near;
}

void FitWindowPair(const RefineScene& scene, const int* mc, const int* mr, const double* lm, const double* ls,
                   WindowFit* fits, PairRhs* pair, bool* straddling) {
  if (mr[1] == mr[0] && mc[1] == mc[0] + 1)
    FitWindowPair<true>(scene, mc, mr, lm, ls, fits, pair, straddling);
  else
    FitWindowPair<false>(scene, mc, mr, lm, ls, fits, pair, straddling);
}
#else
struct PairRhs {};

void FitWindowPair(const RefineScene& scene, const int* mc, const int* mr, const double* lm, const double* ls,
                   WindowFit* fits, PairRhs* pair, bool* straddling) {
  (void)pair;
  (void)straddling;
  for (int lane = 0; lane < 2; ++lane) {
    fits[lane] = WindowFit();
    FitWindow(scene, mc[lane], mr[lane], lm[lane], ls[lane], fits + lane);
  }
}
#endif

// The sub-pixel right position from the two fitted planes, given their coefficients and the offsets of
// the window's centre from the solution; false when there is none.
bool PlaceRefined(const RefineScene& scene, int mc, int mr, double det, double du, double dv, double* column_out,
                  double* row_out) {
  if (!(std::fabs(det) > kRefineDeterminant)) return false;
  if (!(std::fabs(du) <= 2.0 && std::fabs(dv) <= 2.0)) return false;
  const double column = mc + du;
  const double row = mr + dv;
  const int w = scene.width;
  const int h = scene.height;
  if (!(column >= 0 && column <= w - 1 && row >= 0 && row <= h - 1)) return false;
  *column_out = column;
  *row_out = row;
  return true;
}

// The sub-pixel right position from the two fitted planes; false when there is none.
bool SolveRefined(const RefineScene& scene, const WindowFit& fit, int mc, int mr, double lm, double ls,
                  double* column_out, double* row_out) {
  if (fit.sums.count <= 2) return false;
  double inverse[9];
  if (fit.sums.count == kWindowSize) {
    std::copy(scene.full_inverse, scene.full_inverse + 9, inverse);
  } else {
    double m[9];
    fit.sums.Matrix(m);
    FPP_InvertSymmetric3x3(m, inverse);
  }
  double mains[3], secondaries[3];
  SolvePlane(inverse, fit.main_rhs, mains);
  SolvePlane(inverse, fit.secondary_rhs, secondaries);
  const double a = mains[0], b = mains[1], c = mains[2];
  const double d = secondaries[0], e = secondaries[1], g = secondaries[2];
  const double det = a * e - b * d;
  // Not used unless the determinant passes.
  const double du = ((lm - c) * e - b * (ls - g)) / det;
  const double dv = (a * (ls - g) - d * (lm - c)) / det;
  return PlaceRefined(scene, mc, mr, det, du, dv, column_out, row_out);
}

#if defined(__SSE2__)
// SolveRefined of two pixels whose windows were kept whole, one per lane, operation for operation, from
// the pair's right-hand sides; PlaceRefined's tests too are made in the lanes.
void SolveRefinedPair(const RefineScene& scene, const WindowFit* fits, const PairRhs& pair, const int* mc,
                      const int* mr, const double* lm, const double* ls, bool* found, double* columns, double* rows) {
  (void)fits;
  const __m128d* inverse = scene.full_inverse_lanes;
  auto lanes = [&pair](int plane, int i) { return plane == 0 ? pair.main[i] : pair.secondary[i]; };
  auto solve = [inverse](int i, __m128d r0, __m128d r1, __m128d r2) {
    return _mm_add_pd(_mm_add_pd(_mm_mul_pd(inverse[i * 3], r0), _mm_mul_pd(inverse[i * 3 + 1], r1)),
                      _mm_mul_pd(inverse[i * 3 + 2], r2));
  };
  const __m128d m0 = lanes(0, 0), m1 = lanes(0, 1), m2 = lanes(0, 2);
  const __m128d s0 = lanes(1, 0), s1 = lanes(1, 1), s2 = lanes(1, 2);
  const __m128d a = solve(0, m0, m1, m2), b = solve(1, m0, m1, m2), c = solve(2, m0, m1, m2);
  const __m128d d = solve(0, s0, s1, s2), e = solve(1, s0, s1, s2), g = solve(2, s0, s1, s2);
  const __m128d det = _mm_sub_pd(_mm_mul_pd(a, e), _mm_mul_pd(b, d));
  const __m128d main_off = _mm_sub_pd(_mm_set_pd(lm[1], lm[0]), c);
  const __m128d secondary_off = _mm_sub_pd(_mm_set_pd(ls[1], ls[0]), g);
  const __m128d du = _mm_div_pd(_mm_sub_pd(_mm_mul_pd(main_off, e), _mm_mul_pd(b, secondary_off)), det);
  const __m128d dv = _mm_div_pd(_mm_sub_pd(_mm_mul_pd(a, secondary_off), _mm_mul_pd(d, main_off)), det);
  // PlaceRefined, lane by lane.
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  const __m128d two = _mm_set1_pd(2.0);
  const __m128d zero = _mm_setzero_pd();
  const __m128d column = _mm_add_pd(_mm_cvtepi32_pd(_mm_set_epi32(0, 0, mc[1], mc[0])), du);
  const __m128d row = _mm_add_pd(_mm_cvtepi32_pd(_mm_set_epi32(0, 0, mr[1], mr[0])), dv);
  __m128d placed = _mm_cmpgt_pd(_mm_and_pd(det, magnitude), _mm_set1_pd(kRefineDeterminant));
  placed = _mm_and_pd(
      placed, _mm_and_pd(_mm_cmple_pd(_mm_and_pd(du, magnitude), two), _mm_cmple_pd(_mm_and_pd(dv, magnitude), two)));
  placed = _mm_and_pd(placed, _mm_and_pd(_mm_cmpge_pd(column, zero), _mm_cmple_pd(column, scene.last_column)));
  placed = _mm_and_pd(placed, _mm_and_pd(_mm_cmpge_pd(row, zero), _mm_cmple_pd(row, scene.last_row)));
  const int bits = _mm_movemask_pd(placed);
  found[0] = (bits & 1) != 0;
  found[1] = (bits & 2) != 0;
  _mm_storeu_pd(columns, column);
  _mm_storeu_pd(rows, row);
}
#else
void SolveRefinedPair(const RefineScene& scene, const WindowFit* fits, const PairRhs& pair, const int* mc,
                      const int* mr, const double* lm, const double* ls, bool* found, double* columns, double* rows) {
  (void)pair;
  for (int lane = 0; lane < 2; ++lane)
    found[lane] = SolveRefined(scene, fits[lane], mc[lane], mr[lane], lm[lane], ls[lane], columns + lane, rows + lane);
}
#endif

}  // namespace

void DuetFpp::RefineMatch(const double* left_quality, const double* right_quality) {
  const int w = width;
  const int h = height;
  const double* left_main = phase_[0];
  const double* left_secondary = phase_[1];
  // Both planes are fitted over the same offsets, so they share one normal matrix; the matrix of the
  // whole window is the common one and is inverted once here.
  double full_inverse[9];
  {
    PlaneNormalSums full;
    for (int dv = -kRefineRadius; dv <= kRefineRadius; ++dv)
      for (int du = -kRefineRadius; du <= kRefineRadius; ++du) full.Add(du, dv);
    double m[9];
    full.Matrix(m);
    FPP_Invert3x3(m, full_inverse);
  }
  RefineScene scene;
  scene.right_main = phase_[2];
  scene.right_secondary = phase_[3];
  scene.width = w;
  scene.height = h;
  scene.period = secondary_scale;
  scene.tolerance = refine_tolerance * fringes_per_pixel;
  scene.full_inverse = full_inverse;
#if defined(__SSE2__)
  for (int i = 0; i < 9; ++i) scene.full_inverse_lanes[i] = _mm_set1_pd(full_inverse[i]);
  scene.last_column = _mm_set1_pd(w - 1);
  scene.last_row = _mm_set1_pd(h - 1);
#endif
  scene.copies_near = scene.tolerance > 0 && 0.5 * scene.period - scene.tolerance > 1e-6;
  const double threshold = quality_threshold;
  const SelectedClaims claims = BeginSelectedClaims();
  std::int32_t* row_counts = reinterpret_cast<std::int32_t*>(spare_doubles_);
  // Rows only write their own places, so any split gives the same result; short runs of rows keep
  // the threads evenly loaded where matches crowd into part of the image.
#pragma omp parallel for schedule(static, kRefineRowRun)
  for (int y = 0; y < h; ++y) {
    double* packed = PackedRow(points_, y, w);
    int packed_count = 0;
    double* quality = left_quality != nullptr ? quality_ + static_cast<std::size_t>(y) * w : nullptr;
    if (quality != nullptr) std::fill(quality, quality + w, 0.0);
    // A right column of 0 is never selected nor kept, so it is not packed either. With qualities, a
    // match has the lower of its two pixels' and is packed only when that passes the threshold.
    std::uint64_t* row_claims = claims.table != nullptr ? claims.claims + static_cast<std::size_t>(y) * w : nullptr;
    const bool shared = SharedTeam();
    auto keep = [&packed_count, packed, quality, left_quality, right_quality, w, y, threshold](int x, double column,
                                                                                               double row) {
      if (!(column > 0)) return;
      const std::size_t p = static_cast<std::size_t>(y) * w + x;
      if (quality != nullptr) {
        // A refined position lies within the image (see PlaceRefined), so it rounds into it, and rounding
        // its non-negative coordinates is truncating them plus a half.
        const int rc = static_cast<int>(column + 0.5);
        const int rr = static_cast<int>(row + 0.5);
        const double q = std::min(left_quality[p], right_quality[static_cast<std::size_t>(rr) * w + rc]);
        quality[x] = q;
        if (!(q > threshold)) return;
      }
      double* entry = packed + kPackedFields * packed_count++;
      entry[0] = x;
      entry[1] = column;
      entry[2] = row;
    };
    auto pack = [&](int x, int mc, int mr, const WindowFit& fit) {
      const std::size_t p = static_cast<std::size_t>(y) * w + x;
      double column, row;
      if (SolveRefined(scene, fit, mc, mr, left_main[p], left_secondary[p], &column, &row)) keep(x, column, row);
    };
    // Pixels whose window lies inside the image are fitted two at a time; one waits here for its partner.
    // A pair fit writes the sums of its two fits, and either their right-hand sides (some window not kept
    // whole) or the pair's (both kept whole).
    int waiting = -1;
    WindowFit fits[2];
    PairRhs pair;
    bool straddling = false;
    auto fit_alone = [&](int x) {
      const std::size_t p = static_cast<std::size_t>(y) * w + x;
      const std::int32_t* match = match_map_ + 2 * p;
      WindowFit fit;
      FitWindow(scene, match[0], match[1], left_main[p], left_secondary[p], &fit);
      pack(x, match[0], match[1], fit);
    };
    for (int x = 0; x < w; ++x) {
      const std::size_t p = static_cast<std::size_t>(y) * w + x;
      const std::int32_t* match = match_map_ + 2 * p;
      if (!(match[0] > 0)) continue;
      const int mc = match[0];
      const int mr = match[1];
      const bool inside =
          mc >= kRefineRadius && mc < w - kRefineRadius && mr >= kRefineRadius && mr < h - kRefineRadius;
      if (!inside) {
        if (waiting >= 0) fit_alone(waiting);
        waiting = -1;
        fit_alone(x);
        continue;
      }
      if (waiting < 0) {
        waiting = x;
        continue;
      }
      const std::size_t q = static_cast<std::size_t>(y) * w + waiting;
      const int mcs[2] = {match_map_[2 * q], mc};
      const int mrs[2] = {match_map_[2 * q + 1], mr};
      const double lms[2] = {left_main[q], left_main[p]};
      const double lss[2] = {left_secondary[q], left_secondary[p]};
      FitWindowPair(scene, mcs, mrs, lms, lss, fits, &pair, &straddling);
      if (fits[0].sums.count == kWindowSize && fits[1].sums.count == kWindowSize) {
        bool found[2];
        double columns[2], rows[2];
        SolveRefinedPair(scene, fits, pair, mcs, mrs, lms, lss, found, columns, rows);
        if (found[0]) keep(waiting, columns[0], rows[0]);
        if (found[1]) keep(x, columns[1], rows[1]);
      } else {
        pack(waiting, mcs[0], mrs[0], fits[0]);
        pack(x, mc, mr, fits[1]);
      }
      waiting = -1;
    }
    if (waiting >= 0) fit_alone(waiting);
    // With the consistency test on, a match stays packed only when its phases agree, its claim beside it.
    if (row_claims != nullptr) packed_count = claims.KeepAgreeing(y, packed, packed_count, shared, row_claims);
    row_counts[y] = packed_count;
  }
}

namespace {

// The packed matches of row y as records {left column, y, right column, right row}.
void StoreRecords(const double* packed, int count, int y, double* record) {
#if defined(__SSE2__)
  if ((reinterpret_cast<std::uintptr_t>(record) & 15) == 0) {
    const __m128d row = _mm_set_sd(static_cast<double>(y));
    for (int k = 0; k < count; ++k, record += 4) {
      const double* entry = packed + kPackedFields * k;
      _mm_stream_pd(record, _mm_unpacklo_pd(_mm_load_sd(entry), row));
      _mm_stream_pd(record + 2, _mm_loadu_pd(entry + 1));
    }
    _mm_sfence();
    return;
  }
#endif
  for (int k = 0; k < count; ++k, record += 4) {
    const double* entry = packed + kPackedFields * k;
    record[0] = entry[0];
    record[1] = y;
    record[2] = entry[1];
    record[3] = entry[2];
  }
}

}  // namespace

void DuetFpp::GatherSelected() {
  const int w = width;
  const int h = height;
  std::int32_t* row_counts = reinterpret_cast<std::int32_t*>(spare_doubles_);
  std::int32_t* row_firsts = row_counts + h;
  int total = 0;
  for (int y = 0; y < h; ++y) {
    row_firsts[y] = total;
    total += row_counts[y];
  }
  point_count = total;
  // Rows go to their places in row-major order; the packed rows and the records are distinct planes.
  // The records are read only by the triangulation, long after: their stores bypass the caches.
  // Matches crowd into part of the image, so each thread takes an equal share of the records, not of
  // the rows; a copy is the same however it is shared out.
#pragma omp parallel
  {
    int threads = 1, thread = 0;
#if defined(_OPENMP)
    threads = omp_get_num_threads();
    thread = omp_get_thread_num();
#endif
    const std::int64_t begin = static_cast<std::int64_t>(total) * thread / threads;
    const std::int64_t end = static_cast<std::int64_t>(total) * (thread + 1) / threads;
    // The first row holding record `begin`: the last whose first record is at most `begin`.
    int y = static_cast<int>(std::upper_bound(row_firsts, row_firsts + h, begin) - row_firsts) - 1;
    for (std::int64_t k = begin; k < end && y < h; ++y) {
      if (y < 0) continue;
      const std::int64_t row_end = static_cast<std::int64_t>(row_firsts[y]) + row_counts[y];
      if (row_end <= k) continue;
      const int skip = static_cast<int>(k - row_firsts[y]);
      const int count = static_cast<int>(std::min(row_end, end) - k);
      StoreRecords(PackedRow(points_, y, w) + kPackedFields * skip, count, y, records_ + 4 * k);
      k += count;
    }
  }
}

int DuetFpp::FilterIsolatedMatches() {
  const int w = width;
  const int h = height;
  const std::ptrdiff_t n = pixel_count;
  if (match_map_ == nullptr) return 0;
  std::uint8_t* matched = spare_bytes_;
  for (int round = 0; round < edge_noise_rounds; ++round) {
#pragma omp parallel for schedule(static)
    for (std::ptrdiff_t p = 0; p < n; ++p) matched[p] = match_map_[2 * p] >= 0 ? 1 : 0;
#pragma omp parallel for schedule(static)
    for (int y = 1; y < h - 1; ++y) {
      for (int x = 1; x < w - 1; ++x) {
        const std::size_t p = static_cast<std::size_t>(y) * w + x;
        if (matched[p] && (!matched[p - 1] || !matched[p + 1] || !matched[p - w] || !matched[p + w]))
          match_map_[2 * p] = match_map_[2 * p + 1] = -1;
      }
    }
  }
  int remaining = 0;
#pragma omp parallel for schedule(static) reduction(+ : remaining)
  for (std::ptrdiff_t p = 0; p < n; ++p) remaining += match_map_[2 * p] >= 0 ? 1 : 0;
  return remaining;
}

}  // namespace Zelk
