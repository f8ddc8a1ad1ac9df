// Duet matching, first two passes: coarse (main phase along the rectified row) and fine (main and
// secondary phase around the coarse match), into the match map.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "reconstruction/coarse_match_geometry.h"
#include "reconstruction/duet_fpp.h"
#include "reconstruction/phase_shift_decoder.h"
#include "reconstruction/stereo_geometry.h"

namespace Zelk {
namespace {

constexpr int kCoarseStride = 10;
// Left pixels searched before their matches are mapped into the right image.
constexpr int kFoundRun = 256;
constexpr double kCentreCostLimit = 1e9;

// The secondary phase is periodic with period `period`: the cost takes the nearest copy.
double SecondaryCost(double difference, double period) {
  const double a = (difference - period) * (difference - period);
  const double b = (difference + period) * (difference + period);
  return std::min(std::min(a, b), difference * difference);
}

// The offsets -radius, -radius + step ... radius (radius a multiple of step) that keep `position`, itself
// inside [0, limit), inside [0, limit): the first and the last of them.
void ClipGrid(int position, int limit, int radius, int step, int* first, int* last) {
  const int skipped = position >= radius ? 0 : (radius - position + step - 1) / step;
  const int kept = std::min(2 * radius / step, (limit - 1 - position + radius) / step);
  *first = -radius + skipped * step;
  *last = -radius + kept * step;
}

// Sorts the candidate columns (finite phase) of one row into one list per residue class modulo
// kCoarseStride (the columns one strided scan visits), each by phase and then by column; list k is
// columns[offsets[k]] up to (excluding) columns[offsets[k + 1]], and values holds their phases alongside.
// The phase mostly grows along a row, so insertion in column order has little to move; a list that would
// take long that way is sorted in full instead.
void BuildStridedLists(const double* row, int width, std::int32_t* offsets, std::int32_t* columns, double* values) {
  int count = 0;
  for (int k = 0; k < kCoarseStride; ++k) {
    offsets[k] = count;
    const int first = count;
    // Beyond this many moves the insertion is abandoned for a full sort.
    const long budget = 8L * width / kCoarseStride + 64;
    long moves = 0;
    for (int c = k; c < width; c += kCoarseStride) {
      const double value = row[c];
      if (!std::isfinite(value)) continue;
      int i = count++;
      for (; i > first && values[i - 1] > value; --i) {
        values[i] = values[i - 1];
        columns[i] = columns[i - 1];
      }
      values[i] = value;
      columns[i] = c;
      moves += count - 1 - i;
      if (moves > budget) break;
    }
    if (moves > budget) {
      count = first;
      for (int c = k; c < width; c += kCoarseStride)
        if (std::isfinite(row[c])) columns[count++] = c;
      std::sort(columns + first, columns + count,
                [row](std::int32_t a, std::int32_t b) { return row[a] < row[b] || (row[a] == row[b] && a < b); });
      for (int i = first; i < count; ++i) values[i] = row[columns[i]];
    }
  }
  offsets[kCoarseStride] = count;
}

// The first position of the ascending values[0, count) whose value is not below phi, found by galloping
// from `hint` (the answer for a nearby phi), so a run of close queries costs a few probes each.
int LowerBoundFrom(const double* values, int count, double phi, int hint) {
  int a, b;
  if (hint < count && values[hint] < phi) {
    a = hint + 1;
    for (int step = 1;; step *= 2) {
      const int probe = a - 1 + step;
      if (probe >= count) {
        b = count;
        break;
      }
      if (!(values[probe] < phi)) {
        b = probe;
        break;
      }
      a = probe + 1;
    }
  } else {
    b = hint;
    for (int step = 1;; step *= 2) {
      const int probe = b - step;
      if (probe < 0) {
        a = 0;
        break;
      }
      if (values[probe] < phi) {
        a = probe + 1;
        break;
      }
      b = probe;
    }
  }
  return static_cast<int>(std::lower_bound(values + a, values + b, phi) - values);
}

// The column of lo, lo + kCoarseStride, ... below hi whose phase lies nearest to phi, the leftmost of equals,
// exactly as a left-to-right scan with a strict comparison finds it; -1 when no such column has a phase.
// The distance |phase - phi| only grows walking away from phi through the sorted list, so each direction
// stops at the first entry farther than the best so far; entries outside [lo, hi) are passed over.
// `hint` is the list position of the previous query and becomes this one's.
int NearestStrided(const double* values, const std::int32_t* list, int count, double phi, int lo, int hi, int* hint,
                   double* best) {
  const int at = LowerBoundFrom(values, count, phi, std::min(*hint, count));
  *hint = at;
  double best_d = std::numeric_limits<double>::infinity();
  int best_c = -1;
  auto consider = [&](int i) {
    const double d = std::fabs(values[i] - phi);
    if (d > best_d) return false;
    const int c = list[i];
    if (c >= lo && c < hi && (d < best_d || c < best_c)) {
      best_d = d;
      best_c = c;
    }
    return true;
  };
  for (int i = at; i < count && consider(i); ++i) {
  }
  for (int i = at; i > 0 && consider(i - 1); --i) {
  }
  *best = best_d;
  return best_c;
}

}  // namespace

namespace {

#if !defined(__SSE2__)
// SecondaryCost by fewer operations, to the same bits: the nearer of the copies at +-period is the one
// on the far side of zero from `difference`, as rounding keeps |d - p| <= |d + p| for d >= 0. (The
// lanes of GridBest do the same.)
inline double SecondaryCostFast(double difference, double period) {
  const double far = std::fabs(difference) - period;
  const double a = far * far;
  const double c = difference * difference;
  return c < a ? c : a;
}
#endif

// Where the five rows of a 5 x 5 grid of offsets -2 step ... 2 step around (cc, cr) start, at the
// grid's centre column, in both phase maps.
void GridRows(const double* right_main, const double* right_secondary, int w, int cc, int cr, int step,
              const double* main_rows[5], const double* secondary_rows[5]) {
  for (int i = 0; i < 5; ++i) {
    const std::size_t q0 = static_cast<std::size_t>(cr + (i - 2) * step) * w + cc;
    main_rows[i] = right_main + q0;
    secondary_rows[i] = right_secondary + q0;
  }
}

// The first least cost (row by row, then column by column) of the 5 x 5 grid of offsets -2 step ... 2 step
// around (cc, cr), wholly inside the image, and its position (left alone when no cost is below infinity).
double GridBest(const double* right_main, const double* right_secondary, int w, int cc, int cr, int step, double lm,
                double ls, double S, int* bc, int* br) {
  const double* main_rows[5];
  const double* secondary_rows[5];
  GridRows(right_main, right_secondary, w, cc, cr, step, main_rows, secondary_rows);
  double costs[25];
  double least;
#if defined(__SSE2__)
  // Two rows at a time, one per lane; min_pd(a, b) is a < b ? a : b per lane, so a cost that is not a
  // number never becomes the least, as in a scan with a strict comparison.
  const __m128d vlm = _mm_set1_pd(lm);
  const __m128d vls = _mm_set1_pd(ls);
  const __m128d vS = _mm_set1_pd(S);
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  __m128d lowest = _mm_set1_pd(std::numeric_limits<double>::infinity());
  auto cost_of = [&](__m128d main, __m128d secondary) {
    const __m128d dm = _mm_sub_pd(main, vlm);
    const __m128d d = _mm_sub_pd(secondary, vls);
    const __m128d far = _mm_sub_pd(_mm_and_pd(d, magnitude), vS);
    const __m128d cost = _mm_add_pd(_mm_mul_pd(dm, dm), _mm_min_pd(_mm_mul_pd(d, d), _mm_mul_pd(far, far)));
    lowest = _mm_min_pd(cost, lowest);
    return cost;
  };
  for (int i = 0; i < 4; i += 2) {
    for (int j = 0; j < 5; ++j) {
      const int du = (j - 2) * step;
      const __m128d main = _mm_loadh_pd(_mm_load_sd(main_rows[i] + du), main_rows[i + 1] + du);
      const __m128d secondary = _mm_loadh_pd(_mm_load_sd(secondary_rows[i] + du), secondary_rows[i + 1] + du);
      const __m128d cost = cost_of(main, secondary);
      _mm_storel_pd(costs + i * 5 + j, cost);
      _mm_storeh_pd(costs + i * 5 + 5 + j, cost);
    }
  }
  for (int j = 0; j < 4; j += 2) {
    const int du = (j - 2) * step;
    const __m128d main = _mm_loadh_pd(_mm_load_sd(main_rows[4] + du), main_rows[4] + du + step);
    const __m128d secondary = _mm_loadh_pd(_mm_load_sd(secondary_rows[4] + du), secondary_rows[4] + du + step);
    const __m128d cost = cost_of(main, secondary);
    _mm_storel_pd(costs + 20 + j, cost);
    _mm_storeh_pd(costs + 21 + j, cost);
  }
  {
    const __m128d cost = cost_of(_mm_load1_pd(main_rows[4] + 2 * step), _mm_load1_pd(secondary_rows[4] + 2 * step));
    _mm_storel_pd(costs + 24, cost);
  }
  const double low = _mm_cvtsd_f64(lowest);
  const double high = _mm_cvtsd_f64(_mm_unpackhi_pd(lowest, lowest));
  least = high < low ? high : low;
#else
  least = std::numeric_limits<double>::infinity();
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      const int du = (j - 2) * step;
      const double dm = main_rows[i][du] - lm;
      const double cost = dm * dm + SecondaryCostFast(secondary_rows[i][du] - ls, S);
      costs[i * 5 + j] = cost;
      least = cost < least ? cost : least;
    }
  }
#endif
  if (!(least < std::numeric_limits<double>::infinity())) return least;
  int k = 0;
  while (!(costs[k] == least)) ++k;
  *bc = cc + (k % 5 - 2) * step;
  *br = cr + (k / 5 - 2) * step;
  return least;
}

#if defined(__SSE2__)
// Whether every position of a 5 x 5 grid off its centre column (rows[i] points at row i's centre)
// has a main term alone above m. A position not above m, or whose term is not a number, might count.
inline __attribute__((always_inline)) bool OffCentreAbove(const double* const rows[5], int step, __m128d vlm,
                                                           double m) {
  const __m128d vm = _mm_set1_pd(m);
  __m128d open = _mm_setzero_pd();
  auto check = [&](const double* a, const double* b) {
    const __m128d dm = _mm_sub_pd(_mm_loadh_pd(_mm_load_sd(a), b), vlm);
    open = _mm_or_pd(open, _mm_cmpngt_pd(_mm_mul_pd(dm, dm), vm));
  };
  for (int j = 0; j < 5; ++j) {
    if (j == 2) continue;
    const int du = (j - 2) * step;
    check(rows[0] + du, rows[1] + du);
    check(rows[2] + du, rows[3] + du);
  }
  check(rows[4] - 2 * step, rows[4] - step);
  check(rows[4] + step, rows[4] + 2 * step);
  return _mm_movemask_pd(open) == 0;
}
#endif

// GridBest's answer when it lies in the grid's centre column, found from the five costs there: when
// every other position has a main term alone above the least of them, none of those can reach (or tie)
// it, as the secondary term is never negative and adding it never rounds below the main term. The
// centre column is then the only one that counts, and its first least (top down) is the grid's first.
// False, leaving *least and *br alone, when some other position might count.
bool CentreColumnBest(const double* right_main, const double* right_secondary, int w, int cc, int cr, int step,
                      double lm, double ls, double S, double* least, int* br) {
#if defined(__SSE2__)
  const double* main_rows[5];
  const double* secondary_rows[5];
  GridRows(right_main, right_secondary, w, cc, cr, step, main_rows, secondary_rows);
  const __m128d vlm = _mm_set1_pd(lm);
  const __m128d vls = _mm_set1_pd(ls);
  const __m128d vS = _mm_set1_pd(S);
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  auto cost_of = [&](__m128d main, __m128d secondary) {
    const __m128d dm = _mm_sub_pd(main, vlm);
    const __m128d d = _mm_sub_pd(secondary, vls);
    const __m128d far = _mm_sub_pd(_mm_and_pd(d, magnitude), vS);
    return _mm_add_pd(_mm_mul_pd(dm, dm), _mm_min_pd(_mm_mul_pd(d, d), _mm_mul_pd(far, far)));
  };
  const __m128d top = cost_of(_mm_loadh_pd(_mm_load_sd(main_rows[0]), main_rows[1]),
                              _mm_loadh_pd(_mm_load_sd(secondary_rows[0]), secondary_rows[1]));
  const __m128d middle = cost_of(_mm_loadh_pd(_mm_load_sd(main_rows[2]), main_rows[3]),
                                 _mm_loadh_pd(_mm_load_sd(secondary_rows[2]), secondary_rows[3]));
  const __m128d bottom = cost_of(_mm_load1_pd(main_rows[4]), _mm_load1_pd(secondary_rows[4]));
  // min_pd(a, b) is a < b ? a : b, so a cost that is not a number never becomes the least.
  const __m128d lowest =
      _mm_min_pd(bottom, _mm_min_pd(middle, _mm_min_pd(top, _mm_set1_pd(std::numeric_limits<double>::infinity()))));
  const double low = _mm_cvtsd_f64(lowest);
  const double high = _mm_cvtsd_f64(_mm_unpackhi_pd(lowest, lowest));
  const double m = high < low ? high : low;
  if (!OffCentreAbove(main_rows, step, vlm, m)) return false;
  // Here m is below infinity (nothing is above infinity), so one of the five costs equals it.
  alignas(16) double costs[6];
  _mm_store_pd(costs, top);
  _mm_store_pd(costs + 2, middle);
  _mm_store_pd(costs + 4, bottom);
  int first = 4;
  for (int i = 3; i >= 0; --i) first = costs[i] == m ? i : first;
  *least = m;
  *br = cr + (first - 2) * step;
  return true;
#else
  (void)right_main, (void)right_secondary, (void)w, (void)cc, (void)cr, (void)step, (void)lm, (void)ls, (void)S;
  (void)least, (void)br;
  return false;
#endif
}

#if defined(__SSE2__)
// Each level's centre column, top down, as indices into the shared centre-column rows (offsets -8, -4,
// -2, -1, 0, 1, 2, 4, 8 from the centre).
constexpr int kCentreColumn[3][5] = {{0, 1, 4, 7, 8}, {1, 2, 4, 6, 7}, {2, 3, 4, 5, 6}};

// GridBest of level kLevel (step 4 >> kLevel) around (cc, cr), given the costs of the shared rows. A grid
// whose answer may lie off its centre column is costed whole, branch-free: which of its positions might
// still count is as good as random from one pixel to the next, so skipping the others costs more in
// mispredicted branches than it saves.
template <int kLevel>
inline __attribute__((always_inline)) void LevelBest(const double* right_main, const double* right_secondary, int w,
                                                     int cc, int cr, double lm, double ls, double S, __m128d vlm,
                                                     const double* costs, double* least, int* bc, int* br) {
  constexpr int kStep = 4 >> kLevel;
  double column[5];
  // A cost that is not a number never becomes the least, as in a scan with a strict comparison.
  double m = std::numeric_limits<double>::infinity();
#pragma GCC unroll 5
  for (int i = 0; i < 5; ++i) {
    column[i] = costs[kCentreColumn[kLevel][i]];
    m = column[i] < m ? column[i] : m;
  }
  const double* main = right_main + static_cast<std::size_t>(cr) * w + cc;
  const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(kStep) * w;
  const double* rows[5] = {main - 2 * row, main - row, main, main + row, main + 2 * row};
  bc[kLevel] = cc;
  if (OffCentreAbove(rows, kStep, vlm, m)) {
    // Here m is below infinity (nothing is above infinity), so one of the five equals it.
    int first = 4;
#pragma GCC unroll 4
    for (int i = 3; i >= 0; --i) first = column[i] == m ? i : first;
    least[kLevel] = m;
    br[kLevel] = cr + (first - 2) * kStep;
  } else {
    br[kLevel] = cr;
    least[kLevel] = GridBest(right_main, right_secondary, w, cc, cr, kStep, lm, ls, S, &bc[kLevel], &br[kLevel]);
  }
}
#endif

// GridBest of the three levels (steps 4, 2 and 1) around one centre at once: their centre columns share
// rows (offsets -8, -4, -2, -1, 0, 1, 2, 4, 8 from the centre), whose costs are worked out once each, and
// most grids have their answer in the centre column (see CentreColumnBest); the others are searched
// among the positions that might count. False when the grids are not all searched here.
bool CentreColumnsBest(const double* right_main, const double* right_secondary, int w, int cc, int cr, double lm,
                       double ls, double S, double* least, int* bc, int* br) {
#if defined(__SSE2__)
  static constexpr int kOffsets[10] = {-8, -4, -2, -1, 0, 1, 2, 4, 8, 8};
  const std::size_t centre = static_cast<std::size_t>(cr) * w + cc;
  const double* main = right_main + centre;
  const double* secondary = right_secondary + centre;
  const __m128d vlm = _mm_set1_pd(lm);
  const __m128d vls = _mm_set1_pd(ls);
  const __m128d vS = _mm_set1_pd(S);
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  alignas(16) double costs[10];
#pragma GCC unroll 5
  for (int t = 0; t < 10; t += 2) {
    const std::ptrdiff_t a = static_cast<std::ptrdiff_t>(kOffsets[t]) * w;
    const std::ptrdiff_t b = static_cast<std::ptrdiff_t>(kOffsets[t + 1]) * w;
    const __m128d dm = _mm_sub_pd(_mm_loadh_pd(_mm_load_sd(main + a), main + b), vlm);
    const __m128d d = _mm_sub_pd(_mm_loadh_pd(_mm_load_sd(secondary + a), secondary + b), vls);
    const __m128d far = _mm_sub_pd(_mm_and_pd(d, magnitude), vS);
    _mm_store_pd(costs + t, _mm_add_pd(_mm_mul_pd(dm, dm), _mm_min_pd(_mm_mul_pd(d, d), _mm_mul_pd(far, far))));
  }
  LevelBest<0>(right_main, right_secondary, w, cc, cr, lm, ls, S, vlm, costs, least, bc, br);
  LevelBest<1>(right_main, right_secondary, w, cc, cr, lm, ls, S, vlm, costs, least, bc, br);
  LevelBest<2>(right_main, right_secondary, w, cc, cr, lm, ls, S, vlm, costs, least, bc, br);
  return true;
#else
  (void)right_main, (void)right_secondary, (void)w, (void)cc, (void)cr, (void)lm, (void)ls, (void)S;
  (void)least, (void)bc, (void)br;
  return false;
#endif
}

// The least |row[c] - phi| over first <= c <= last (at least one column), each distance left in
// distances[c - first]. The row holds numbers or infinity and phi is a number, so no distance is NaN and
// the order of the comparisons does not matter.
constexpr int kWindowColumns = 2 * kCoarseStride - 1;
double LeastDistance(const double* row, int first, int last, double phi, double* distances) {
  int c = first;
  double least = std::numeric_limits<double>::infinity();
#if defined(__SSE2__)
  const __m128d vphi = _mm_set1_pd(phi);
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  __m128d lowest = _mm_set1_pd(least);
  for (; c < last; c += 2) {
    const __m128d d = _mm_and_pd(_mm_sub_pd(_mm_loadu_pd(row + c), vphi), magnitude);
    _mm_storeu_pd(distances + (c - first), d);
    lowest = _mm_min_pd(d, lowest);
  }
  const double low = _mm_cvtsd_f64(lowest);
  const double high = _mm_cvtsd_f64(_mm_unpackhi_pd(lowest, lowest));
  least = high < low ? high : low;
#endif
  for (; c <= last; ++c) {
    const double d = std::fabs(row[c] - phi);
    distances[c - first] = d;
    least = d < least ? d : least;
  }
  return least;
}

// The first of distances[0, count) equal to `least`, which one of them is; the entry after the last
// is read too (pairs), so the buffer has room for it.
int FirstAt(double* distances, int count, double least) {
  distances[count] = std::numeric_limits<double>::infinity();
#if defined(__SSE2__)
  const __m128d target = _mm_set1_pd(least);
  for (int i = 0;; i += 2) {
    const int equal = _mm_movemask_pd(_mm_cmpeq_pd(_mm_loadu_pd(distances + i), target));
    if (equal != 0) return i + ((equal & 1) ? 0 : 1);
  }
#else
  int i = 0;
  while (!(distances[i] == least)) ++i;
  return i;
#endif
}

// The rectified row of left pixel (x, y): the second component of ApplyHomography, to the same bits.
double RectifiedRow(const double* homography, double x, double y) {
  const double w = homography[6] * x + homography[7] * y + homography[8];
  return (homography[3] * x + homography[4] * y + homography[5]) / w;
}

}  // namespace

void DuetFpp::CoarseMatch() {
  const int w = width;
  const int h = height;
  const std::size_t n = static_cast<std::size_t>(pixel_count);
  const double P = main_fringes;
  const double* left_main = phase_[0];
  const double* right_main = phase_[2];
  // The rectification's part is the same for every capture and kept by the context; only a changed
  // map, bound or size works it out again (and a size its room was not made for takes new room).
  if (!coarse_geometry_.Update(right_rect_to_image, left_image_to_rect, w, h, column_offset, max_disparity,
                               min_disparity)) {
    if (!coarse_geometry_.Allocate(n)) throw std::length_error("buffer size too big, malloc failed");
    coarse_geometry_.Update(right_rect_to_image, left_image_to_rect, w, h, column_offset, max_disparity,
                            min_disparity);
  }
  const std::int32_t* right_source = coarse_geometry_.right_source();
  const CoarseLeftPixel* left_pixels = coarse_geometry_.left();
  constexpr int kOffsetsPerRow = kCoarseStride + 1;
  // The point plane is free until triangulation: the rectified rows and their lists live there when they
  // fit, so a capture does not pay for a fresh scratch and its first-touch page faults.
  const std::size_t bytes = n * (2 * sizeof(double) + sizeof(std::int32_t)) +
                            static_cast<std::size_t>(h) * kOffsetsPerRow * sizeof(std::int32_t);
  WorkBlock scratch;
  double* rectified = bytes <= 3 * n * sizeof(double) ? points_ : static_cast<double*>(TakeScratch(scratch, bytes));
  double* list_values = rectified + n;
  std::int32_t* list_columns = reinterpret_cast<std::int32_t*>(list_values + n);
  std::int32_t* list_offsets = list_columns + n;

#pragma omp parallel for schedule(static)
  for (int r = 0; r < h; ++r) {
    const std::int32_t* source = right_source + static_cast<std::size_t>(r) * w;
    double* row = rectified + static_cast<std::size_t>(r) * w;
    for (int c = 0; c < w; ++c) row[c] = source[c] >= 0 ? right_main[source[c]] : kInvalidPhase;
    // Whether a column can be a candidate depends on its row alone: decide it once here and leave only
    // the phase of the columns that can (infinity for the others); only those enter the sorted lists.
    double previous = kInvalidPhase;
    for (int c = 0; c < w; ++c) {
      const double value = row[c];
      const double next = c + 1 < w ? row[c + 1] : kInvalidPhase;
      const bool candidate = value > 0.0 && value <= P && std::fabs(previous + next - 2.0 * value) < 1.0;
      row[c] = candidate ? value : std::numeric_limits<double>::infinity();
      previous = value;
    }
    BuildStridedLists(row, w, list_offsets + static_cast<std::size_t>(r) * kOffsetsPerRow,
                      list_columns + static_cast<std::size_t>(r) * w, list_values + static_cast<std::size_t>(r) * w);
  }

  const double tolerance = coarse_tolerance * fringes_per_pixel;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    int hints[kCoarseStride] = {};
    // The columns found for a run of pixels, then their right image pixels in a loop of its own, so
    // that the divisions of the maps run side by side instead of waiting in each pixel's chain.
    int found[kFoundRun];
    for (int run = 0; run < w; run += kFoundRun) {
      const int run_end = std::min(w, run + kFoundRun);
      for (int x = run; x < run_end; ++x) {
        const std::size_t p = static_cast<std::size_t>(y) * w + x;
        found[x - run] = -1;
        const double phi = left_main[p];
        if (!(phi <= P)) continue;
        const CoarseLeftPixel& pixel = left_pixels[p];
        const int row_index = pixel.row;
        if (row_index < 0) continue;
        const int lo = pixel.lo;
        const int hi = pixel.hi;
        const double* row = rectified + static_cast<std::size_t>(row_index) * w;
        // The strided scan over lo, lo + kCoarseStride ... is answered from the row's sorted lists.
        const std::int32_t* offsets = list_offsets + static_cast<std::size_t>(row_index) * kOffsetsPerRow;
        const std::int32_t* columns = list_columns + static_cast<std::size_t>(row_index) * w;
        const double* values = list_values + static_cast<std::size_t>(row_index) * w;
        const int residue = lo % kCoarseStride;
        double best;
        int best_column = NearestStrided(values + offsets[residue], columns + offsets[residue],
                                         offsets[residue + 1] - offsets[residue], phi, lo, hi, &hints[residue], &best);
        if (best_column >= 0) {
          // Around the strided best; the strided columns there are no nearer than it, so the window
          // stops short of the next ones.
          const int first = std::max(lo, best_column - (kCoarseStride - 1));
          const int last = std::min(hi - 1, best_column + (kCoarseStride - 1));
          double distances[kWindowColumns + 1];
          const double least = LeastDistance(row, first, last, phi, distances);
          if (least < best) {
            best = least;
            best_column = first + FirstAt(distances, last - first + 1, least);
          }
        } else {
          const int stride = std::max(1, kCoarseStride / 3);
          for (int c = lo; c < hi; c += stride) {
            const double d = std::fabs(row[c] - phi);
            if (d < best) {
              best = d;
              best_column = c;
            }
          }
        }
        if (best < tolerance) found[x - run] = best_column;
      }
      for (int x = run; x < run_end; ++x) {
        std::int32_t* match = match_map_ + 2 * (static_cast<std::size_t>(y) * w + x);
        match[0] = match[1] = -1;
        if (found[x - run] < 0) continue;
        double ru, rv;
        ApplyHomography(right_rect_to_image, found[x - run], RectifiedRow(left_image_to_rect, x, y), &ru, &rv);
        int mc, mr;
        if (!RoundIntoRange(ru, w, &mc) || !RoundIntoRange(rv, h, &mr)) continue;
        if (!(right_main[static_cast<std::size_t>(mr) * w + mc] <= P)) continue;
        match[0] = mc;
        match[1] = mr;
      }
    }
  }
}

void DuetFpp::FineMatch() {
  const int w = width;
  const int h = height;
  const double* left_main = phase_[0];
  const double* left_secondary = phase_[1];
  const double* right_main = phase_[2];
  const double* right_secondary = phase_[3];
  const double S = secondary_scale;
  const double tolerance = (fine_tolerance * fringes_per_pixel) * (fine_tolerance * fringes_per_pixel);
  static constexpr int kLevels[3][2] = {{8, 4}, {4, 2}, {2, 1}};
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t p = static_cast<std::size_t>(y) * w + x;
      std::int32_t* match = match_map_ + 2 * p;
      if (!(match[0] > 0)) continue;
      int cc = match[0];
      int cr = match[1];
      const double lm = left_main[p];
      const double ls = left_secondary[p];
      double least = std::numeric_limits<double>::infinity();
      // Most grids leave the centre where the coarse match put it: every level's grid around the coarse
      // match is searched first, none waiting for the level before, and a level takes that answer while
      // its centre is still there.
      const int cc0 = cc, cr0 = cr;
      double looked_least[3];
      int looked_column[3], looked_row[3];
      const bool looked =
          cc >= kLevels[0][0] && cc + kLevels[0][0] < w && cr >= kLevels[0][0] && cr + kLevels[0][0] < h &&
          CentreColumnsBest(right_main, right_secondary, w, cc, cr, lm, ls, S, looked_least, looked_column,
                            looked_row);
      for (int l = 0; l < 3; ++l) {
        const int radius = kLevels[l][0];
        const int step = kLevels[l][1];
        double best = std::numeric_limits<double>::infinity();
        int bc = cc, br = cr;
        if (looked && cc == cc0 && cr == cr0) {
          best = looked_least[l];
          bc = looked_column[l];
          br = looked_row[l];
        } else if (cc >= radius && cc + radius < w && cr >= radius && cr + radius < h) {
          if (!CentreColumnBest(right_main, right_secondary, w, cc, cr, step, lm, ls, S, &best, &br))
            best = GridBest(right_main, right_secondary, w, cc, cr, step, lm, ls, S, &bc, &br);
        } else {
          int du_first, du_last, dv_first, dv_last;
          ClipGrid(cc, w, radius, step, &du_first, &du_last);
          ClipGrid(cr, h, radius, step, &dv_first, &dv_last);
          for (int dv = dv_first; dv <= dv_last; dv += step) {
            const std::size_t q0 = static_cast<std::size_t>(cr + dv) * w + cc;
            const double* main_row = right_main + q0;
            const double* secondary_row = right_secondary + q0;
            for (int du = du_first; du <= du_last; du += step) {
              const double dm = main_row[du] - lm;
              // The secondary term is never negative, so a main term alone at or above the best rules the
              // position out before the secondary one is worked out.
              if (!(dm * dm < best)) continue;
              const double cost = dm * dm + SecondaryCost(secondary_row[du] - ls, S);
              if (cost < best) {
                best = cost;
                bc = cc + du;
                br = cr + dv;
              }
            }
          }
        }
        if (best < kCentreCostLimit) {
          cc = bc;
          cr = br;
        }
        least = best;
      }
      if (least < tolerance) {
        match[0] = cc;
        match[1] = cr;
      } else {
        match[0] = match[1] = -1;
      }
    }
  }
}

}  // namespace Zelk
