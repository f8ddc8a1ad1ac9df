// The two-pass Duet matching: coarse (main phase along the rectified row), fine (main and
// secondary phase around the coarse match), sub-pixel refinement, selection and triangulation.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "reconstruction/duet_fpp.h"
#include "reconstruction/lens_model.h"
#include "reconstruction/linear_algebra.h"
#include "reconstruction/phase_shift_decoder.h"
#include "reconstruction/stereo_geometry.h"
#include "reconstruction/triangulate_pair.h"

namespace Zelk {
namespace {

constexpr int kCoarseStride = 10;
constexpr double kCentreCostLimit = 1e9;
constexpr double kRefineDeterminant = 1e-8;
constexpr int kRefineRadius = 2;

// The secondary phase is periodic with period `period`: the cost takes the nearest copy.
double SecondaryCost(double difference, double period) {
  const double a = (difference - period) * (difference - period);
  const double b = (difference + period) * (difference + period);
  return std::min(std::min(a, b), difference * difference);
}

// s, s + period or s - period, whichever lies nearest to `target` (s first, then s + period).
double NearestCopy(double s, double period, double target) {
  double winner = s;
  if (std::fabs(s + period - target) < std::fabs(s - target)) winner = s + period;
  if (std::fabs(winner - period - target) < std::fabs(winner - target)) winner -= period;
  return winner;
}

// The offsets -radius, -radius + step ... radius (radius a multiple of step) that keep `position`, itself
// inside [0, limit), inside [0, limit): the first and the last of them.
void ClipGrid(int position, int limit, int radius, int step, int* first, int* last) {
  const int skipped = position >= radius ? 0 : (radius - position + step - 1) / step;
  const int kept = std::min(2 * radius / step, (limit - 1 - position + radius) / step);
  *first = -radius + skipped * step;
  *last = -radius + kept * step;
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
int NearestStrided(const double* values, const std::int32_t* list, int count, double phi, int lo, int hi,
                   int* hint, double* best) {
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

// SecondaryCost by fewer operations, to the same bits: the nearer of the copies at +-period is the one
// on the far side of zero from `difference`, as rounding keeps |d - p| <= |d + p| for d >= 0.
inline double SecondaryCostFast(double difference, double period) {
  const double far = std::fabs(difference) - period;
  const double a = far * far;
  const double c = difference * difference;
  return c < a ? c : a;
}

// The first least cost (row by row, then column by column) of the 5 x 5 grid of offsets -2 step ... 2 step
// around (cc, cr), wholly inside the image, and its position (left alone when no cost is below infinity).
double GridBest(const double* right_main, const double* right_secondary, int w, int cc, int cr, int step, double lm,
                double ls, double S, int* bc, int* br) {
  const double* main_rows[5];
  const double* secondary_rows[5];
  for (int i = 0; i < 5; ++i) {
    const std::size_t q0 = static_cast<std::size_t>(cr + (i - 2) * step) * w + cc;
    main_rows[i] = right_main + q0;
    secondary_rows[i] = right_secondary + q0;
  }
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

// The least |row[c] - phi| over first <= c <= last (at least one column). The row holds numbers or
// infinity and phi is a number, so no distance is NaN and the order of the comparisons does not matter;
// the first column reaching the least is then found by a scan that a strict one-pass search would match.
double LeastDistance(const double* row, int first, int last, double phi) {
  int c = first;
  double least = std::numeric_limits<double>::infinity();
#if defined(__SSE2__)
  const __m128d vphi = _mm_set1_pd(phi);
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  __m128d lowest = _mm_set1_pd(least);
  for (; c < last; c += 2) lowest = _mm_min_pd(_mm_and_pd(_mm_sub_pd(_mm_loadu_pd(row + c), vphi), magnitude), lowest);
  const double low = _mm_cvtsd_f64(lowest);
  const double high = _mm_cvtsd_f64(_mm_unpackhi_pd(lowest, lowest));
  least = high < low ? high : low;
#endif
  for (; c <= last; ++c) {
    const double d = std::fabs(row[c] - phi);
    least = d < least ? d : least;
  }
  return least;
}

// The homography at columns first ... first + count - 1 of one row, into u and v: a loop of its own, so
// the divisions run side by side instead of waiting in each pixel's chain.
constexpr int kMapChunk = 256;
void MapColumns(const double* homography, int first, int count, int row, double* u, double* v) {
  for (int i = 0; i < count; ++i) ApplyHomography(homography, first + i, row, u + i, v + i);
}

}  // namespace

void DuetFpp::CoarseMatch() {
  const int w = width;
  const int h = height;
  const std::size_t n = static_cast<std::size_t>(pixel_count);
  const double P = main_fringes;
  const double* left_main = phase_[0];
  const double* right_main = phase_[2];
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
    double us[kMapChunk], vs[kMapChunk];
    for (int c = 0; c < w; ++c) {
      if (c % kMapChunk == 0) MapColumns(right_rect_to_image, c, std::min(kMapChunk, w - c), r, us, vs);
      const double u = us[c % kMapChunk], v = vs[c % kMapChunk];
      int iu, iv;
      const bool inside = RoundIntoRange(u, w, &iu) && RoundIntoRange(v, h, &iv);
      rectified[static_cast<std::size_t>(r) * w + c] =
          inside ? right_main[static_cast<std::size_t>(iv) * w + iu] : kInvalidPhase;
    }
    // Whether a column can be a candidate depends on its row alone: decide it once here and leave only
    // the phase of the columns that can (infinity for the others); only those enter the sorted lists.
    double* row = rectified + static_cast<std::size_t>(r) * w;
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
  const double d1 = std::min(max_disparity, 2 * w);
  const double d0 = std::min(min_disparity, 2 * w);
  const double offset = column_offset;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    int hints[kCoarseStride] = {};
    double us[kMapChunk], vs[kMapChunk];
    for (int x = 0; x < w; ++x) {
      if (x % kMapChunk == 0) MapColumns(left_image_to_rect, x, std::min(kMapChunk, w - x), y, us, vs);
      const std::size_t p = static_cast<std::size_t>(y) * w + x;
      std::int32_t* match = match_map_ + 2 * p;
      match[0] = match[1] = -1;
      const double phi = left_main[p];
      if (!(phi <= P)) continue;
      const double u = us[x % kMapChunk], v = vs[x % kMapChunk];
      int row_index;
      if (!RoundIntoRange(v, h, &row_index) || !std::isfinite(u)) continue;
      // The range is clipped to the row as doubles, so a wild map or disparity reads nothing.
      const double shifted = std::trunc(u + 0.5) + offset;
      const double lo_d = std::max(0.0, shifted - d1);
      const double hi_d = std::min(static_cast<double>(w), shifted - d0);
      if (!(lo_d < hi_d)) continue;
      const int lo = static_cast<int>(lo_d);
      const int hi = static_cast<int>(std::ceil(hi_d));
      const double* row = rectified + static_cast<std::size_t>(row_index) * w;

      // The strided scan over lo, lo + kCoarseStride ... is answered from the row's sorted lists.
      const std::int32_t* offsets = list_offsets + static_cast<std::size_t>(row_index) * kOffsetsPerRow;
      const std::int32_t* columns = list_columns + static_cast<std::size_t>(row_index) * w;
      const double* values = list_values + static_cast<std::size_t>(row_index) * w;
      const int residue = lo % kCoarseStride;
      double best;
      int best_column = NearestStrided(values + offsets[residue], columns + offsets[residue],
                                       offsets[residue + 1] - offsets[residue], phi, lo, hi, &hints[residue], &best);
      auto consider = [&](int c) {
        const double d = std::fabs(row[c] - phi);
        if (d < best) {
          best = d;
          best_column = c;
        }
      };
      if (best_column >= 0) {
        const int first = std::max(lo, best_column - kCoarseStride);
        const int last = std::min(hi - 1, best_column + kCoarseStride);
        const double least = LeastDistance(row, first, last, phi);
        if (least < best) {
          best = least;
          best_column = first;
          while (!(std::fabs(row[best_column] - phi) == least)) ++best_column;
        }
      } else {
        const int stride = std::max(1, kCoarseStride / 3);
        for (int c = lo; c < hi; c += stride) consider(c);
      }
      if (!(best < tolerance)) continue;
      double ru, rv;
      ApplyHomography(right_rect_to_image, best_column, v, &ru, &rv);
      int mc, mr;
      if (!RoundIntoRange(ru, w, &mc) || !RoundIntoRange(rv, h, &mr)) continue;
      if (!(right_main[static_cast<std::size_t>(mr) * w + mc] <= P)) continue;
      match[0] = mc;
      match[1] = mr;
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
      for (const auto& level : kLevels) {
        const int radius = level[0];
        const int step = level[1];
        double best = std::numeric_limits<double>::infinity();
        int bc = cc, br = cr;
        if (cc >= radius && cc + radius < w && cr >= radius && cr + radius < h) {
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

namespace {

// Between refinement and selection the refined matches of row r are packed at the row's own place in the
// point plane (free until triangulation), three doubles each {left column, right column, right row}, and
// the row's count, then its first selected index, sit in the spare plane (free once decoding is done).
// Rows only ever touch their own place, so the packing does not depend on how rows are shared out.
constexpr int kPackedFields = 3;

double* PackedRow(double* points, int row, int width) {
  return points + static_cast<std::size_t>(kPackedFields) * static_cast<std::size_t>(row) * width;
}

// What the refinement of one capture reads besides the pixel's own match and phases.
struct RefineScene {
  const double* right_main;
  const double* right_secondary;
  int width;
  int height;
  double period;     // of the secondary phase
  double tolerance;  // on both phases
  const double* full_inverse;
};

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

// FitWindow of two pixels whose windows lie wholly inside the image, one per lane of SSE2 doubles, each
// lane doing exactly the operations of FitWindow for its pixel. A value the scalar fit skips is added
// here as +0.0, and so is the du = 0 or dv = 0 term it does add (0.0 times a finite value); neither changes
// a sum: every sum starts at +0.0 and so is never -0.0. The kept offsets are gathered as bits and summed
// afterwards, exactly, in integers.
void FitWindowPair(const RefineScene& scene, const int* mc, const int* mr, const double* lm, const double* ls,
                   WindowFit* fits) {
  static_assert(kRefineRadius == 2, "the kept-offset bits assume a 5 x 5 window");
  const int w = scene.width;
  const __m128d lm2 = _mm_set_pd(lm[1], lm[0]);
  const __m128d ls2 = _mm_set_pd(ls[1], ls[0]);
  const __m128d tolerance = _mm_set1_pd(scene.tolerance);
  const __m128d period = _mm_set1_pd(scene.period);
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  auto abs = [magnitude](__m128d v) { return _mm_and_pd(v, magnitude); };
  auto select = [](__m128d take, __m128d a, __m128d b) {
    return _mm_or_pd(_mm_and_pd(take, a), _mm_andnot_pd(take, b));
  };
  __m128d main_rhs[3] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
  __m128d secondary_rhs[3] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
  int kept[2][5];
#pragma GCC unroll 5
  for (int dv = -kRefineRadius; dv <= kRefineRadius; ++dv) {
    const double* main_a = scene.right_main + static_cast<std::size_t>(mr[0] + dv) * w + mc[0];
    const double* main_b = scene.right_main + static_cast<std::size_t>(mr[1] + dv) * w + mc[1];
    const double* secondary_a = scene.right_secondary + static_cast<std::size_t>(mr[0] + dv) * w + mc[0];
    const double* secondary_b = scene.right_secondary + static_cast<std::size_t>(mr[1] + dv) * w + mc[1];
    const __m128d dv2 = _mm_set1_pd(dv);
    int row_bits = 0;
#pragma GCC unroll 5
    for (int du = -kRefineRadius; du <= kRefineRadius; ++du) {
      const __m128d main = _mm_loadh_pd(_mm_load_sd(main_a + du), main_b + du);
      const __m128d raw = _mm_loadh_pd(_mm_load_sd(secondary_a + du), secondary_b + du);
      // NearestCopy, lane by lane.
      const __m128d up = _mm_add_pd(raw, period);
      __m128d secondary = select(_mm_cmplt_pd(abs(_mm_sub_pd(up, ls2)), abs(_mm_sub_pd(raw, ls2))), up, raw);
      const __m128d down = _mm_sub_pd(secondary, period);
      secondary = select(_mm_cmplt_pd(abs(_mm_sub_pd(down, ls2)), abs(_mm_sub_pd(secondary, ls2))), down, secondary);
      const __m128d keep = _mm_and_pd(_mm_cmplt_pd(abs(_mm_sub_pd(main, lm2)), tolerance),
                                      _mm_cmplt_pd(abs(_mm_sub_pd(secondary, ls2)), tolerance));
      row_bits |= _mm_movemask_pd(keep) << (2 * (du + kRefineRadius));
      if (du != 0) {
        const __m128d du2 = _mm_set1_pd(du);
        main_rhs[0] = _mm_add_pd(main_rhs[0], _mm_and_pd(keep, _mm_mul_pd(du2, main)));
        secondary_rhs[0] = _mm_add_pd(secondary_rhs[0], _mm_and_pd(keep, _mm_mul_pd(du2, secondary)));
      }
      if (dv != 0) {
        main_rhs[1] = _mm_add_pd(main_rhs[1], _mm_and_pd(keep, _mm_mul_pd(dv2, main)));
        secondary_rhs[1] = _mm_add_pd(secondary_rhs[1], _mm_and_pd(keep, _mm_mul_pd(dv2, secondary)));
      }
      main_rhs[2] = _mm_add_pd(main_rhs[2], _mm_and_pd(keep, main));
      secondary_rhs[2] = _mm_add_pd(secondary_rhs[2], _mm_and_pd(keep, secondary));
    }
    // Lane 0 holds the even bits, lane 1 the odd ones.
    kept[0][dv + kRefineRadius] = row_bits & kRowBits;
    kept[1][dv + kRefineRadius] = (row_bits >> 1) & kRowBits;
  }
  alignas(16) double rhs[6][2];
  for (int i = 0; i < 3; ++i) {
    _mm_store_pd(rhs[i], main_rhs[i]);
    _mm_store_pd(rhs[3 + i], secondary_rhs[i]);
  }
  for (int lane = 0; lane < 2; ++lane) {
    PlaneNormalSums& s = fits[lane].sums;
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
    for (int i = 0; i < 3; ++i) {
      fits[lane].main_rhs[i] = rhs[i][lane];
      fits[lane].secondary_rhs[i] = rhs[3 + i][lane];
    }
  }
}
#else
void FitWindowPair(const RefineScene& scene, const int* mc, const int* mr, const double* lm, const double* ls,
                   WindowFit* fits) {
  for (int lane = 0; lane < 2; ++lane) FitWindow(scene, mc[lane], mr[lane], lm[lane], ls[lane], fits + lane);
}
#endif

// The sub-pixel right position from the two fitted planes; false when there is none.
bool SolveRefined(const RefineScene& scene, const WindowFit& fit, int mc, int mr, double lm, double ls,
                  double* column_out, double* row_out) {
  constexpr int kWindow = (2 * kRefineRadius + 1) * (2 * kRefineRadius + 1);
  if (fit.sums.count <= 2) return false;
  double inverse[9];
  if (fit.sums.count == kWindow) {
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
  if (!(std::fabs(det) > kRefineDeterminant)) return false;
  const double du = ((lm - c) * e - b * (ls - g)) / det;
  const double dv = (a * (ls - g) - d * (lm - c)) / det;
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

}  // namespace

void DuetFpp::RefineMatch() {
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
  std::int32_t* row_counts = reinterpret_cast<std::int32_t*>(spare_doubles_);
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    double* packed = PackedRow(points_, y, w);
    int packed_count = 0;
    // A right column of 0 is never selected nor kept, so it is not packed either.
    auto pack = [&](int x, int mc, int mr, const WindowFit& fit) {
      const std::size_t p = static_cast<std::size_t>(y) * w + x;
      double column, row;
      if (!SolveRefined(scene, fit, mc, mr, left_main[p], left_secondary[p], &column, &row) || !(column > 0)) return;
      double* entry = packed + kPackedFields * packed_count++;
      entry[0] = x;
      entry[1] = column;
      entry[2] = row;
    };
    // Pixels whose window lies inside the image are fitted two at a time; one waits here for its partner.
    int waiting = -1;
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
      WindowFit fits[2];
      FitWindowPair(scene, mcs, mrs, lms, lss, fits);
      pack(waiting, mcs[0], mrs[0], fits[0]);
      pack(x, mc, mr, fits[1]);
      waiting = -1;
    }
    if (waiting >= 0) fit_alone(waiting);
    row_counts[y] = packed_count;
  }
}

// Without qualities every packed match is kept and the quality map is left alone.
void DuetFpp::SelectMatches(const double* left_quality, const double* right_quality) {
  const int w = width;
  const int h = height;
  const double threshold = quality_threshold;
  std::int32_t* row_counts = reinterpret_cast<std::int32_t*>(spare_doubles_);
  std::int32_t* row_firsts = row_counts + h;
#pragma omp parallel
  {
    if (left_quality != nullptr) {
#pragma omp for schedule(static)
      for (int y = 0; y < h; ++y) {
        double* packed = PackedRow(points_, y, w);
        double* quality = quality_ + static_cast<std::size_t>(y) * w;
        const double* left_row = left_quality + static_cast<std::size_t>(y) * w;
        std::fill(quality, quality + w, 0.0);
        int kept = 0;
        for (int k = 0; k < row_counts[y]; ++k) {
          const double* entry = packed + kPackedFields * k;
          const int x = static_cast<int>(entry[0]);
          double q = 0.0;
          int rc, rr;
          if (RoundIntoRange(entry[1], w, &rc) && RoundIntoRange(entry[2], h, &rr))
            q = std::min(left_row[x], right_quality[static_cast<std::size_t>(rr) * w + rc]);
          quality[x] = q;
          if (!(q > threshold)) continue;
          double* to = packed + kPackedFields * kept;
          to[0] = entry[0];
          to[1] = entry[1];
          to[2] = entry[2];
          ++kept;
        }
        row_counts[y] = kept;
      }
    }
#pragma omp single
    {
      int total = 0;
      for (int y = 0; y < h; ++y) {
        row_firsts[y] = total;
        total += row_counts[y];
      }
      point_count = total;
    }
    // Rows go to their places in row-major order; the packed rows and the records are distinct planes.
#pragma omp for schedule(static)
    for (int y = 0; y < h; ++y) {
      const double* packed = PackedRow(points_, y, w);
      double* record = records_ + 4 * static_cast<std::size_t>(row_firsts[y]);
      for (int k = 0; k < row_counts[y]; ++k, record += 4) {
        const double* entry = packed + kPackedFields * k;
        record[0] = entry[0];
        record[1] = y;
        record[2] = entry[1];
        record[3] = entry[2];
      }
    }
  }
}

void DuetFpp::TriangulateSelected() {
  double li[5], ri[5];
  CameraIntrinsics(left_camera, li);
  CameraIntrinsics(right_camera, ri);
  const std::ptrdiff_t count = point_count;
  const std::ptrdiff_t pairs = count / 2;
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t k = 0; k < pairs; ++k) {
    const double* first = records_ + 8 * k;
    const double* second = first + 4;
    Lanes2 xl, yl, xr, yr, point[3];
    PixelToNormalizedPair(li, left_camera.undistortion, Lanes2{first[0], second[0]}, Lanes2{first[1], second[1]}, &xl,
                          &yl);
    PixelToNormalizedPair(ri, right_camera.undistortion, Lanes2{first[2], second[2]}, Lanes2{first[3], second[3]}, &xr,
                          &yr);
    TriangulatePair(left_camera, right_camera, xl, yl, xr, yr, point);
    double* out = points_ + 6 * k;
    for (int i = 0; i < 3; ++i) {
      out[i] = point[i][0];
      out[3 + i] = point[i][1];
    }
  }
  if (count % 2 != 0) {
    const double* record = records_ + 4 * (count - 1);
    double xl, yl, xr, yr;
    FPP_PixelToNormalized(&xl, &yl, li, left_camera.undistortion, record[0], record[1]);
    FPP_PixelToNormalized(&xr, &yr, ri, right_camera.undistortion, record[2], record[3]);
    TriangulatePoint(left_camera, right_camera, xl, yl, xr, yr, points_ + 3 * (count - 1));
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
