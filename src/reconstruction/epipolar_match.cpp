/*
 * Matches left pixels to sub-pixel right positions by phase along rectified rows, turns the
 * matches into 3D points and discards points of low quality. EpipolarMatch resamples the right
 * phase map onto the rectified grid, sorts each row's columns into phase bins, then looks up each
 * usable left phase near the row it projects to and stores normalized coordinates of both views in
 * records_. TriangulateAll reads those, fills points_ and rewrites the records as pixel
 * coordinates, which ApplySinglePassQuality needs to find the right quality. The three must run in
 * that order, and points_ may hold scratch data between the first two.
 */
#include "reconstruction/epipolar_match.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "reconstruction/duet_fpp.h"
#include "reconstruction/lens_model.h"
#include "reconstruction/phase_shift_decoder.h"
#include "reconstruction/stereo_geometry.h"
#include "reconstruction/triangulate_pair.h"

namespace Zelk {
namespace {

// One entry more than there are bins, so that off[b + 1] - off[b] gives the size of the last bin
// too.
constexpr int kOffsetsPerRow = kPhaseBinCount + 1;
// Largest column distance allowed between the two pixels of a pair, and between the columns found
// in two adjacent rows.
constexpr int kPairColumns = 3;

// Both ends count as usable; NaN fails both comparisons and is rejected.
bool Usable(double v, double P) { return v >= 0.0 && v <= P; }

// Expects a phase in [0, P]. A phase of exactly P divides to kPhaseBinCount, so the clamp puts it
// into the last bin instead of past the end.
int BinOf(double phase, double P) {
  const int bin = static_cast<int>(phase / (P / kPhaseBinCount));
  return std::min(bin, kPhaseBinCount - 1);
}

// Two values weighted each by the distance of (x, y) to the other one's pixel.
double CrossWeighted(double a, double ax, double ay, double b, double bx, double by, double x, double y) {
  const double to_a = std::hypot(x - ax, y - ay);
  const double to_b = std::hypot(x - bx, y - by);
  const double sum = to_a + to_b;
  // Both distances are zero only when the two pixels and the point coincide; returning early
  // avoids 0 / 0.
  if (sum == 0.0) return a;
  // The nearer pixel weighs more: with to_a = 1 and to_b = 3 the result is (3a + b) / 4.
  return (a * to_b + b * to_a) / sum;
}

// Columns in one row whose phases enclose the wanted phase from below and from at or above; -1
// stands for none.
struct Bracket {
  int below = -1;
  int at_least = -1;
};

// A usable pair (c1 in row1, c2 in row2) gives the column where the phase between its two
// phases reaches phi.
bool PairColumn(const double* row1, int c1, const double* row2, int c2, double phi, double tolerance, double* column) {
  if (c1 < 0 || c2 < 0) return false;
  const double p1 = row1[c1];
  const double p2 = row2[c2];
  // Written as a negated <= so that a NaN difference is rejected as well.
  if (!(std::fabs(p1 - p2) <= tolerance) || std::abs(c1 - c2) > kPairColumns) return false;
  // The product is positive when both phases lie on the same side of phi, where a column would be
  // extrapolated.
  if (!((p1 - phi) * (p2 - phi) <= 0.0)) return false;
  const double span = std::fabs(p1 - p2);
  // r is the weight of c1. With phase 1.0 at column 10, 1.2 at column 11 and phi = 1.05, r = 0.15
  // / 0.2 = 0.75 and the column is 10.25. Equal phases can only both equal phi here, and then the
  // midpoint is taken.
  const double r = span > 0.0 ? std::fabs(p2 - phi) / span : 0.5;
  *column = c1 * r + c2 * (1.0 - r);
  return true;
}

}  // namespace

// A counting sort per row: one pass counts, a running sum turns counts into start offsets, and a
// second pass places the columns. Offsets are relative to the row's own slice of columns, so rows
// are independent and can run in parallel.
void BuildPhaseBins(const double* rectified, int width, int height, double P, std::int32_t* offsets,
                    std::int32_t* columns) {
#pragma omp parallel for schedule(static)
  for (int r = 0; r < height; ++r) {
    const double* row = rectified + static_cast<std::size_t>(r) * width;
    std::int32_t* off = offsets + static_cast<std::size_t>(r) * kOffsetsPerRow;
    std::int32_t* out = columns + static_cast<std::size_t>(r) * width;
    std::fill(off, off + kOffsetsPerRow, 0);
    // Counts go one slot up, so that after the sum off[b] is the start of bin b and off[b + 1] its
    // end. Counts 2, 0, 3 become offsets 0, 2, 2, 5.
    for (int c = 0; c < width; ++c)
      if (Usable(row[c], P)) ++off[BinOf(row[c], P) + 1];
    for (int b = 0; b < kPhaseBinCount; ++b) off[b + 1] += off[b];
    // The write positions advance in a copy, because off must keep the bin starts for the lookup.
    std::int32_t cursor[kPhaseBinCount];
    std::copy(off, off + kPhaseBinCount, cursor);
    // Scanning left to right leaves each bin's columns in ascending order, which
    // FindBracketColumns relies on when it takes the first and last entry as the outermost
    // columns.
    for (int c = 0; c < width; ++c)
      if (Usable(row[c], P)) out[cursor[BinOf(row[c], P)]++] = c;
  }
}

// Interpolates the phase at (x, y) from the four surrounding pixels, or from one diagonal if those
// do not agree. On failure it returns false and leaves value untouched.
bool SamplePhase(const double* phase, int width, int height, double P, double x, double y, double* value) {
  // Keeps floor and ceil inside the image, with x = width - 1 giving x0 = x1. A NaN coordinate
  // fails too.
  if (!(x >= 0.0 && x <= width - 1 && y >= 0.0 && y <= height - 1)) return false;
  // Twice the phase step per column if P were spread evenly over the width: P = 64 and width =
  // 1280 give 0.1. Larger jumps are not interpolated across.
  const double t = 2.0 * P / width;
  const int x0 = static_cast<int>(std::floor(x));
  const int x1 = static_cast<int>(std::ceil(x));
  const int y0 = static_cast<int>(std::floor(y));
  const int y1 = static_cast<int>(std::ceil(y));
  const double fx = x - x0;
  const double fy = y - y0;
  const double ul = phase[static_cast<std::size_t>(y0) * width + x0];
  const double ur = phase[static_cast<std::size_t>(y0) * width + x1];
  const double ll = phase[static_cast<std::size_t>(y1) * width + x0];
  const double lr = phase[static_cast<std::size_t>(y1) * width + x1];
  const bool u_ul = Usable(ul, P), u_ur = Usable(ur, P), u_ll = Usable(ll, P), u_lr = Usable(lr, P);
  if (u_ul && u_ur && u_ll && u_lr && std::fabs(ul - ur) < t && std::fabs(ll - lr) < t) {
    const double top = ul + (ur - ul) * fx;
    const double bottom = ll + (lr - ll) * fx;
    // A jump between the two rows ends the attempt here; the diagonals are not tried.
    if (!(std::fabs(top - bottom) < t)) return false;
    *value = top + (bottom - top) * fy;
    return true;
  }
  // With a corner unusable or a horizontal jump, two agreeing opposite corners still suffice. This
  // diagonal takes precedence over the other one.
  if (u_ul && u_lr && std::fabs(ul - lr) < t) {
    *value = CrossWeighted(ul, x0, y0, lr, x1, y1, x, y);
    return true;
  }
  if (u_ur && u_ll && std::fabs(ur - ll) < t) {
    *value = CrossWeighted(ur, x1, y0, ll, x0, y1, x, y);
    return true;
  }
  return false;
}

// Scans one bin for the phase closest below phi and the phase closest at or above it. A phase
// equal to phi counts as above with gap 0, and on equal gaps the leftmost column stays. An empty
// bin yields -1 for both.
void FindBracketColumns(double phi, double P, const double* row, int width, const std::int32_t* bin, int count,
                        int* below, int* at_least) {
  const double tolerance = 2.0 * P / width;
  int best_below = -1, best_above = -1;
  int index_below = -1, index_above = -1;
  double gap_below = std::numeric_limits<double>::infinity();
  double gap_above = std::numeric_limits<double>::infinity();
  for (int k = 0; k < count; ++k) {
    const int c = bin[k];
    const double p = row[c];
    if (p < phi) {
      if (phi - p < gap_below) {
        gap_below = phi - p;
        best_below = c;
        index_below = k;
      }
    } else if (p - phi < gap_above) {
      gap_above = p - phi;
      best_above = c;
      index_above = k;
    }
  }
  // At the ends of a bin the bracket may lie just outside it, in the neighbouring bin.
  if (count > 0) {
    // If the bin holds columns 40 to 44, columns 39 and 45 are examined. Only a side that has no
    // candidate, or whose best one is the first or last entry, may be replaced.
    const int outside[2] = {bin[0] - 1, bin[count - 1] + 1};
    const bool widen_below = best_below < 0 || index_below == 0 || index_below == count - 1;
    const bool widen_above = best_above < 0 || index_above == 0 || index_above == count - 1;
    for (int c : outside) {
      if (c < 0 || c >= width) continue;
      const double p = row[c];
      // These columns did not come from the bin, so their phase has not been checked for validity
      // yet.
      if (!(p >= 0.0 && p < P)) continue;
      if (widen_below && p < phi && phi - p < gap_below) {
        gap_below = phi - p;
        best_below = c;
      }
      if (widen_above && p >= phi && p - phi < gap_above) {
        gap_above = p - phi;
        best_above = c;
      }
    }
  }
  *below = best_below > 0 && gap_below <= tolerance ? best_below : -1;
  *at_least = best_above > 0 && gap_above <= tolerance ? best_above : -1;
}

// Finds the column with phase phi at the fractional row y, from the rows just above and below it.
// The caller must pass phi within [0, P), since it selects the bin without a further check.
bool SubpixelColumn(double phi, double y, double P, int height, int width, const double* rectified,
                    const PhaseBins& bins, double* column) {
  if (!(y >= 0.0 && y <= height - 1)) return false;
  const int r0 = static_cast<int>(std::floor(y));
  const int r1 = static_cast<int>(std::ceil(y));
  const double tolerance = 3.0 * P / width;
  const int bin = BinOf(phi, P);
  const double* rows[2] = {rectified + static_cast<std::size_t>(r0) * width,
                           rectified + static_cast<std::size_t>(r1) * width};
  Bracket brackets[2];
  const int row_index[2] = {r0, r1};
  for (int i = 0; i < 2; ++i) {
    const std::int32_t* off = bins.offsets + static_cast<std::size_t>(row_index[i]) * kOffsetsPerRow;
    const std::int32_t* list = bins.columns + static_cast<std::size_t>(row_index[i]) * width + off[bin];
    FindBracketColumns(phi, P, rows[i], width, list, off[bin + 1] - off[bin], &brackets[i].below,
                       &brackets[i].at_least);
  }
  double c0 = 0.0, c1 = 0.0;
  const bool own0 = PairColumn(rows[0], brackets[0].below, rows[0], brackets[0].at_least, phi, tolerance, &c0);
  const bool own1 = PairColumn(rows[1], brackets[1].below, rows[1], brackets[1].at_least, phi, tolerance, &c1);
  // Both rows have a crossing of their own, so the column is blended by row distance: c0 = 100, c1
  // = 102 and y = 5.25 give 100.5. For a whole y the rows are the same and both weights would be
  // 0, hence the separate case.
  if (own0 && own1 && std::fabs(c0 - c1) <= kPairColumns) {
    *column = r0 == r1 ? c0 : c0 * (r1 - y) + c1 * (y - r0);
    return true;
  }
  // Otherwise the bracket may run across the rows, one end in each; both combinations are tried.
  if (PairColumn(rows[0], brackets[0].below, rows[1], brackets[1].at_least, phi, tolerance, column)) return true;
  return PairColumn(rows[0], brackets[0].at_least, rows[1], brackets[1].below, phi, tolerance, column);
}

void DuetFpp::EpipolarMatch() {
  const int w = width;
  const int h = height;
  const std::size_t n = static_cast<std::size_t>(pixel_count);
  const double P = main_fringes;
  const double* left_main = phase_[0];
  const double* right_main = phase_[2];
  double li[5], ri[5];
  CameraIntrinsics(left_camera, li);
  CameraIntrinsics(right_camera, ri);

  // The point plane is free until triangulation: the rectified rows and their bins live there when they
  // fit, so a capture does not pay for fresh scratch blocks and their first-touch page faults.
  WorkBlock rect_block, bin_block;
  const std::size_t offset_count = static_cast<std::size_t>(h) * kOffsetsPerRow;
  // With n = w * h this holds when kOffsetsPerRow is at most 3 * w. The rectified phases take the
  // first n doubles, and offsets and columns follow them.
  const bool in_points = n * sizeof(double) + (offset_count + n) * sizeof(std::int32_t) <= 3 * n * sizeof(double);
  double* rectified = in_points ? points_ : static_cast<double*>(TakeScratch(rect_block, n * sizeof(double)));
  auto* bin_memory =
      in_points ? reinterpret_cast<std::int32_t*>(points_ + n)
                : static_cast<std::int32_t*>(TakeScratch(bin_block, (offset_count + n) * sizeof(std::int32_t)));

#pragma omp parallel for schedule(static)
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      double u, v, xd, yd, column, row;
      // Works backwards from each rectified pixel to the place in the right phase map it comes
      // from, so that every grid cell gets a value or kInvalidPhase.
      ApplyHomography(right_rect_to_image, c, r, &u, &v);
      FPP_PixelToNormalized(&xd, &yd, ri, right_camera.distortion, u, v);
      ProjectNormalized(right_camera, xd, yd, &column, &row);
      double value = kInvalidPhase;
      if (!SamplePhase(right_main, w, h, P, column, row, &value)) value = kInvalidPhase;
      rectified[static_cast<std::size_t>(r) * w + c] = value;
    }
  }
  BuildPhaseBins(rectified, w, h, P, bin_memory, bin_memory + offset_count);
  const PhaseBins bins{bin_memory, bin_memory + offset_count};

#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t p = static_cast<std::size_t>(y) * w + x;
      double* record = records_ + 4 * p;
      // Marked first, so that each early continue below leaves a complete no-match record.
      record[0] = record[1] = record[2] = record[3] = kNoMatch;
      const double phi = left_main[p];
      if (!(phi >= 0.0 && phi < P)) continue;
      double xl, yl, pu, pv, ru, rv;
      FPP_PixelToNormalized(&xl, &yl, li, left_camera.undistortion, x, y);
      ProjectNormalized(left_camera, xl, yl, &pu, &pv);
      // Only rv is used from here on: it is the rectified row in which the right match is
      // searched.
      ApplyHomography(left_image_to_rect, pu, pv, &ru, &rv);
      double column;
      if (!SubpixelColumn(phi, rv, P, h, w, rectified, bins, &column)) continue;
      double u, v;
      ApplyHomography(right_rect_to_image, column, rv, &u, &v);
      // Inverts the right intrinsics; yr comes first because the skew term of xr depends on it.
      const double yr = (v - right_camera.cy) / right_camera.fy;
      const double xr = (u - right_camera.cx - right_camera.skew * yr) / right_camera.fx;
      record[0] = xl;
      record[1] = yl;
      record[2] = xr;
      record[3] = yr;
    }
  }
}

// Must run once per EpipolarMatch: it reads normalized coordinates from records_ and overwrites
// them with pixel coordinates, which a second run would misread as normalized.
void DuetFpp::TriangulateAll() {
  const int w = width;
  const std::ptrdiff_t n = pixel_count;
  double ri[5];
  CameraIntrinsics(right_camera, ri);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Pixel p's point and record from the lane's results, or the no-match marks.
  auto store = [&](std::ptrdiff_t p, bool matched, const double* point_in, double column, double row) {
    double* record = records_ + 4 * p;
    double* point = points_ + 3 * p;
    if (!matched) {
      record[0] = record[1] = record[2] = record[3] = kNoMatch;
      point[0] = point[1] = point[2] = nan;
      return;
    }
    point[0] = point_in[0];
    point[1] = point_in[1];
    point[2] = point_in[2];
    record[2] = column;
    record[3] = row;
    // The left position follows from the index: with w = 640, p = 1285 is column 5, row 2.
    record[0] = static_cast<double>(p % w);
    record[1] = static_cast<double>(p / w);
  };
  // Two pixels at a time; a lane without a match works on the marks and its results are dropped.
  const std::ptrdiff_t pairs = n / 2;
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t k = 0; k < pairs; ++k) {
    const double* first = records_ + 8 * k;
    const double* second = first + 4;
    const bool matched[2] = {first[2] != kNoMatch, second[2] != kNoMatch};
    // Both lanes are loaded before store overwrites the records they come from.
    const Lanes2 xr = {first[2], second[2]};
    const Lanes2 yr = {first[3], second[3]};
    Lanes2 point[3];
    TriangulatePoint(left_camera, right_camera, Lanes2{first[0], second[0]}, Lanes2{first[1], second[1]}, xr, yr,
                     point);
    Lanes2 pu, pv, xd, yd, column, row;
    // The normalized right position goes through ideal pixels and the distortion coefficients to
    // the right phase map's own pixel position, as for the rectified grid in EpipolarMatch.
    ProjectNormalizedPair(right_camera, xr, yr, &pu, &pv);
    PixelToNormalizedPair(ri, right_camera.distortion, pu, pv, &xd, &yd);
    ProjectNormalizedPair(right_camera, xd, yd, &column, &row);
    for (int lane = 0; lane < 2; ++lane) {
      const double lane_point[3] = {point[0][lane], point[1][lane], point[2][lane]};
      store(2 * k + lane, matched[lane], lane_point, column[lane], row[lane]);
    }
  }
  // An odd count leaves one pixel without a partner; n = 5 gives pairs for 0 to 3 and pixel 4 is
  // handled here by the scalar functions.
  if (n % 2 != 0) {
    const std::ptrdiff_t p = n - 1;
    const double* record = records_ + 4 * p;
    const bool matched = record[2] != kNoMatch;
    double point[3] = {0.0, 0.0, 0.0}, column = 0.0, row = 0.0;
    if (matched) {
      TriangulatePoint(left_camera, right_camera, record[0], record[1], record[2], record[3], point);
      double pu, pv, xd, yd;
      ProjectNormalized(right_camera, record[2], record[3], &pu, &pv);
      FPP_PixelToNormalized(&xd, &yd, ri, right_camera.distortion, pu, pv);
      ProjectNormalized(right_camera, xd, yd, &column, &row);
    }
    store(p, matched, point, column, row);
  }
}

void DuetFpp::ApplySinglePassQuality(const double* left_quality, const double* right_quality) {
  const int w = width;
  const int h = height;
  const std::ptrdiff_t n = pixel_count;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double threshold = quality_threshold;
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t p = 0; p < n; ++p) {
    const double* record = records_ + 4 * p;
    double* point = points_ + 3 * p;
    // record[2] is a right pixel column only after TriangulateAll.
    if (!(record[2] > 0)) {
      quality_[p] = 0.0;
      continue;
    }
    int rc, rr;
    double quality = 0.0;
    // A right position that rounds outside the right image has no right quality to vouch for it.
    const bool inside = RoundIntoRange(record[2], w, &rc) && RoundIntoRange(record[3], h, &rr);
    // A match is only as good as its weaker side. rc and rr are read only if both roundings
    // succeeded.
    if (inside) quality = std::min(left_quality[p], right_quality[static_cast<std::size_t>(rr) * w + rc]);
    quality_[p] = quality;
    // The inside test is needed on its own, since a quality of 0 would pass a threshold of 0. The
    // quality stays stored even where the point is dropped.
    if (!inside || quality < threshold) point[0] = point[1] = point[2] = nan;
  }
}

}  // namespace Zelk
