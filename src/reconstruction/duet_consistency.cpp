// The left-right consistency test of the Duet matches: the claims table, and the test of the selected
// two-pass matches (packed by row, before they are gathered) and of the single-pass results.

#include "reconstruction/duet_consistency.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(_OPENMP)
#include <omp.h>
#endif

#include "reconstruction/duet_fpp.h"
#include "reconstruction/duet_packed_rows.h"
#include "reconstruction/phase_shift_decoder.h"

namespace Zelk {
namespace {

// A match whose phases lie more than this many pixels' worth of main phase from every right pixel around
// its position was carried there by the search's tolerances or the sub-pixel fit, not by the surface.
constexpr double kAgreementPixels = 2.0;
// The phases interpolated at a match's position lie within this many pixels' worth of main phase of the left
// pixel's where the four right pixels around it show one surface. Where the right camera sees a surface very
// slanted, true matches come out a pixel or two's worth off; a position carried across an outline, five or
// more.
constexpr double kInterpolatedPixels = 3.0;
// Left pixels this close in both directions may share a right pixel.
constexpr int kNeighbourReach = 2;
// Left pixels of one row this close may share the right pixels around a single-pass match: one surface seen
// more slanted by the right camera than by the left crowds a few columns' matches into one right pixel,
// while a surface hidden behind a nearer one lies further off along the row (a point 5 mm before the surface
// it hides is several columns off already).
constexpr int kSurfaceColumns = 6;
// Claims entered or judged this many matches ahead have their keys asked for.
constexpr int kPrefetchAhead = 64;
// A right pixel nobody claimed since the keys were cleared.
constexpr std::uint32_t kUnclaimed = std::numeric_limits<std::uint32_t>::max();

// Whether the calling thread shares its team with others: its claims then need atomic operations, which cost
// more than all the rest of entering them.
bool SharedTeam() {
#if defined(_OPENMP)
  return omp_get_num_threads() > 1;
#else
  return false;
#endif
}

std::size_t RightOf(std::uint64_t claim) { return static_cast<std::size_t>(claim >> 32); }
std::uint32_t KeyOf(std::uint64_t claim) { return static_cast<std::uint32_t>(claim); }

// Of the four right pixels around (column, row), the one whose phases lie nearest left pixel p's (the first in
// row order on a tie), and the squared distance: the main phase's, plus the secondary phase's to its nearest
// copy. The distance is infinity for a position off the right image.
struct Agreement {
  std::size_t right = 0;
  double distance = std::numeric_limits<double>::infinity();
};

double PhaseDistance(const ConsistencyPhases& s, std::size_t q, double main, double secondary) {
  const double dm = s.right_main[q] - main;
  double distance = dm * dm;
  if (s.right_secondary != nullptr) {
    const double d = s.right_secondary[q] - secondary;
    const double up = d + s.period, down = d - s.period;
    distance += std::min(d * d, std::min(up * up, down * down));
  }
  return distance;
}

Agreement NearestAgreement(const ConsistencyPhases& s, std::size_t p, double column, double row) {
  Agreement a;
  if (!(column > -1.0 && column < s.width && row > -1.0 && row < s.height)) return a;
  // Truncating a position in (-1, 0) gives 0, as flooring and clamping it would.
  const int c0 = static_cast<int>(column);
  const int r0 = static_cast<int>(row);
  const double main = s.left_main[p];
  const double secondary = s.right_secondary != nullptr ? s.left_secondary[p] : 0.0;
  const std::size_t q0 = static_cast<std::size_t>(r0) * s.width + c0;
  const std::size_t right = c0 + 1 < s.width ? 1 : 0;
  const std::size_t down = r0 + 1 < s.height ? static_cast<std::size_t>(s.width) : 0;
  for (std::size_t q : {q0, q0 + right, q0 + down, q0 + down + right}) {
    const double distance = PhaseDistance(s, q, main, secondary);
    if (distance < a.distance) {
      a.distance = distance;
      a.right = q;
    }
  }
  return a;
}

// The first of the four right pixels around (column, row), which lies within the image.
std::size_t CornerOf(const ConsistencyPhases& s, double column, double row) {
  const int c0 = std::min(static_cast<int>(column), s.width - 2);
  const int r0 = std::min(static_cast<int>(row), s.height - 2);
  return static_cast<std::size_t>(r0) * s.width + c0;
}

// The squared distance of left pixel p's phases from the right phases interpolated at (column, row) from the
// four right pixels around it, each secondary phase taken at its copy nearest the left pixel's. Where the four
// pixels show two surfaces (an outline in the right image), a position that the sub-pixel fit or the search
// carried there from one of them lies where the interpolated phases are far from the left pixel's. Infinity
// for a position off the right image or next to a pixel without phases.
double InterpolatedDistance(const ConsistencyPhases& s, std::size_t p, double column, double row) {
  const double none = std::numeric_limits<double>::infinity();
  if (s.width < 2 || s.height < 2) return none;
  if (!(column >= 0.0 && column <= s.width - 1 && row >= 0.0 && row <= s.height - 1)) return none;
  const std::size_t q = CornerOf(s, column, row);
  const double fx = column - static_cast<double>(q % s.width), fy = row - static_cast<double>(q / s.width);
  const std::size_t at[4] = {q, q + 1, q + s.width, q + s.width + 1};
  const double weights[4] = {(1.0 - fx) * (1.0 - fy), fx * (1.0 - fy), (1.0 - fx) * fy, fx * fy};
  double dm = -s.left_main[p], ds = 0.0;
  for (int i = 0; i < 4; ++i) {
    const double main = s.right_main[at[i]];
    if (!(main < kInvalidPhase)) return none;
    dm += weights[i] * main;
    if (s.right_secondary == nullptr) continue;
    const double secondary = s.right_secondary[at[i]];
    if (!(secondary < kInvalidPhase)) return none;
    double d = secondary - s.left_secondary[p];
    if (d > 0.5 * s.period) d -= s.period;
    if (d < -0.5 * s.period) d += s.period;
    ds += weights[i] * d;
  }
  return dm * dm + ds * ds;
}

// Whether, of the four right pixels from `corner` on, none holds a better claim than the match's own `key` by a
// left pixel more than `columns` columns or kNeighbourReach rows away: a nearer surface owns that part of the
// right image.
bool Unchallenged(const RightPixelClaims& table, int width, std::size_t corner, std::uint32_t key, int columns) {
  const std::size_t down = static_cast<std::size_t>(width);
  for (std::size_t q : {corner, corner + 1, corner + down, corner + down + 1}) {
    const std::uint32_t best = table.Best(q);
    if (best < key && !RightPixelClaims::Keeps(best, key, columns, kNeighbourReach)) return false;
  }
  return true;
}

}  // namespace

bool RightPixelClaims::Allocate(std::size_t n) {
  if (!block_.Allocate(n * sizeof(std::uint32_t))) {
    keys_ = nullptr;
    pixels_ = 0;
    return false;
  }
  keys_ = reinterpret_cast<std::uint32_t*>(block_.data());
  pixels_ = n;
  Clear();
  return true;
}

void RightPixelClaims::Clear() {
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(pixels_);
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t q = 0; q < n; ++q) keys_[q] = kUnclaimed;
  captures_ = 0;
}

void RightPixelClaims::Begin() {
  if (captures_ == kTaggedCaptures) Clear();
  ++captures_;
  tag_ = static_cast<std::uint32_t>(kTaggedCaptures - captures_) << kTagAt;
}

int SelectedClaims::Agreeing(int y, double* packed, int count) const {
  if (table == nullptr) return count;
  const std::size_t first = static_cast<std::size_t>(y) * phases.width;
  std::uint64_t* row = claims + first;
  int kept = 0;
  for (int k = 0; k < count; ++k) {
    const double* entry = packed + kPackedFields * k;
    const int x = static_cast<int>(entry[0]);
    const std::size_t p = first + x;
    if (!(InterpolatedDistance(phases, p, entry[1], entry[2]) <= phases.interpolated_limit)) continue;
    // Most matches agree at the right pixel they round to; the other three are looked at only when not.
    Agreement a;
    a.right = static_cast<std::size_t>(entry[2] + 0.5) * phases.width + static_cast<std::size_t>(entry[1] + 0.5);
    a.distance = PhaseDistance(phases, a.right, phases.left_main[p], phases.left_secondary[p]);
    if (!(a.distance <= phases.limit)) {
      a = NearestAgreement(phases, p, entry[1], entry[2]);
      if (!(a.distance <= phases.limit)) continue;
    }
    row[kept] = static_cast<std::uint64_t>(a.right) << 32 | table->Key(a.distance, x, y);
    if (kept != k) std::memcpy(packed + kPackedFields * kept, entry, kPackedFields * sizeof(double));
    ++kept;
  }
  return kept;
}

ConsistencyPhases DuetFpp::ConsistencyPhasesOf(bool secondary) const {
  ConsistencyPhases phases;
  phases.left_main = phase_[0];
  phases.left_secondary = secondary ? phase_[1] : nullptr;
  phases.right_main = phase_[2];
  phases.right_secondary = secondary ? phase_[3] : nullptr;
  phases.width = width;
  phases.height = height;
  phases.period = secondary_scale;
  const double tolerance = kAgreementPixels * fringes_per_pixel;
  phases.limit = tolerance * tolerance;
  const double interpolated = kInterpolatedPixels * fringes_per_pixel;
  phases.interpolated_limit = interpolated * interpolated;
  return phases;
}

SelectedClaims DuetFpp::BeginSelectedClaims() {
  SelectedClaims claims;
  if (!check_consistency) return claims;
  right_claims_.Begin();
  claims.table = &right_claims_;
  claims.phases = ConsistencyPhasesOf(true);
  // The record plane is free until the matches are gathered.
  claims.claims = reinterpret_cast<std::uint64_t*>(records_);
  return claims;
}

void DuetFpp::KeepConsistentSelected() {
  const int w = width;
  const int h = height;
  std::int32_t* row_counts = reinterpret_cast<std::int32_t*>(spare_doubles_);
  const std::uint64_t* claims = reinterpret_cast<const std::uint64_t*>(records_);
  RightPixelClaims& table = right_claims_;
#pragma omp parallel
  {
    const bool shared = SharedTeam();
#pragma omp for schedule(static)
    for (int y = 0; y < h; ++y) {
      const std::uint64_t* row = claims + static_cast<std::size_t>(y) * w;
      const int count = row_counts[y];
      for (int k = 0; k < count; ++k) {
        if (k + kPrefetchAhead < count) table.Prefetch(RightOf(row[k + kPrefetchAhead]));
        table.Claim(RightOf(row[k]), KeyOf(row[k]), shared);
      }
    }
  }
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    const std::uint64_t* row = claims + static_cast<std::size_t>(y) * w;
    const int count = row_counts[y];
    double* packed = nullptr;  // touched only from the row's first dropped match on
    int kept = 0;
    for (int k = 0; k < count; ++k) {
      if (k + kPrefetchAhead < count) table.Prefetch(RightOf(row[k + kPrefetchAhead]));
      if (RightPixelClaims::Keeps(table.Best(RightOf(row[k])), KeyOf(row[k]), kNeighbourReach, kNeighbourReach)) {
        if (packed != nullptr)
          std::memcpy(packed + kPackedFields * kept, packed + kPackedFields * k, kPackedFields * sizeof(double));
        ++kept;
      } else if (packed == nullptr) {
        packed = PackedRow(points_, y, w);
      }
    }
    row_counts[y] = kept;
  }
}

void DuetFpp::KeepConsistentAll() {
  const int w = width;
  const int h = height;
  const ConsistencyPhases phases = ConsistencyPhasesOf(false);
  RightPixelClaims& table = right_claims_;
  table.Begin();
  // Pixel (x, y)'s match, when its phases agree: the first of the four right pixels around it, and its key. A
  // single-pass match lies where the right phase passes the left one, so how far their phases lie apart says
  // only how well the interpolation went: of the matches that agree, the nearer surface has the right pixels.
  auto assess = [&](int x, int y, std::size_t* corner, std::uint32_t* key) {
    const std::size_t p = static_cast<std::size_t>(y) * w + x;
    const double* record = records_ + 4 * p;
    if (!(record[2] > 0) || std::isnan(points_[3 * p])) return false;
    if (!(InterpolatedDistance(phases, p, record[2], record[3]) <= phases.interpolated_limit)) return false;
    *corner = CornerOf(phases, record[2], record[3]);
    *key = table.Key(0.0, x, y);
    return true;
  };
  const std::size_t down = static_cast<std::size_t>(w);
#pragma omp parallel
  {
    const bool shared = SharedTeam();
#pragma omp for schedule(static)
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        std::size_t q;
        std::uint32_t key;
        if (!assess(x, y, &q, &key)) continue;
        for (std::size_t corner : {q, q + 1, q + down, q + down + 1}) table.Claim(corner, key, shared);
      }
    }
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t p = static_cast<std::size_t>(y) * w + x;
      double* record = records_ + 4 * p;
      if (!(record[2] > 0) || std::isnan(points_[3 * p])) continue;
      std::size_t q;
      std::uint32_t key;
      if (assess(x, y, &q, &key) && Unchallenged(table, w, q, key, kSurfaceColumns)) continue;
      record[0] = record[1] = record[2] = record[3] = kNoMatch;
      double* point = points_ + 3 * p;
      point[0] = point[1] = point[2] = nan;
    }
  }
}

}  // namespace Zelk
