// The left-right consistency test of the Duet matches: the claims table, and the test of the selected
// two-pass matches (packed by row, before they are gathered) and of the single-pass results.

#include "reconstruction/duet_consistency.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(_OPENMP)
#include <omp.h>
#endif

#include "reconstruction/duet_consistency_wide.h"
#include "reconstruction/duet_fpp.h"
#include "reconstruction/duet_packed_rows.h"
#include "reconstruction/phase_shift_decoder.h"
#include "reconstruction/wide_lanes.h"

#if defined(__SSE2__)
#include "reconstruction/narrow_lanes.h"
#endif

namespace Zelk {
namespace {

#if defined(__SSE2__)
using Lanes = NarrowLanes;

#include "reconstruction/duet_consistency_lanes.inc"
#endif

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
// A single-pass match compares the main phase alone, and where an outline in the right image runs along the
// rows, the crossing it finds may lie on the wrong surface for a row or two: a strip of matches no more than
// this many rows tall, between rows without a match or matches more than kStripJump pixels of disparity off,
// is no surface both cameras see (true surfaces, and the slopes of steep ones, span more rows).
constexpr int kStripRows = 2;
constexpr double kStripJump = 8.0;
// Columns the strip test takes at a time.
constexpr int kStripBlock = 64;
// Claims entered or judged this many matches ahead have their keys asked for.
constexpr int kPrefetchAhead = 64;
// A right pixel nobody claimed since the keys were cleared.
constexpr std::uint32_t kUnclaimed = std::numeric_limits<std::uint32_t>::max();

std::size_t RightOf(std::uint64_t claim) { return static_cast<std::size_t>(claim >> 32); }
std::uint32_t KeyOf(std::uint64_t claim) { return static_cast<std::uint32_t>(claim); }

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

// Leaves single-pass result p unmatched.
void Unmatch(double* records, double* points, std::size_t p) {
  double* record = records + 4 * p;
  record[0] = record[1] = record[2] = record[3] = kNoMatch;
  double* point = points + 3 * p;
  point[0] = point[1] = point[2] = std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

bool SharedTeam() {
#if defined(_OPENMP)
  return omp_get_num_threads() > 1;
#else
  return false;
#endif
}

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

int SelectedClaims::KeepAgreeing(int y, double* packed, int count, bool shared, std::uint64_t* row_claims) const {
#if defined(__SSE2__)
  const int kept = UseWideLanes() ? WideKeepAgreeing(*this, y, packed, count, shared, row_claims)
                                  : KeepAgreeingInLanes(*this, y, packed, count, shared, row_claims);
#else
  const std::size_t w = static_cast<std::size_t>(phases.width);
  std::uint8_t* const row_states = states + static_cast<std::size_t>(y) * w;
  std::memset(row_states, kUnmatched, w);
  int kept = 0;
  for (int k = 0; k < count; ++k) {
    const double* entry = packed + kPackedFields * k;
    const int x = static_cast<int>(entry[0]);
    const consistency_detail::Comparison c =
        consistency_detail::Compare(phases, static_cast<std::size_t>(y) * w + x, entry[1], entry[2]);
    int claimed = c.rounded;
    if (!(c.interpolated <= phases.interpolated_limit) ||
        !consistency_detail::ChooseClaimed(c, phases.limit, &claimed)) {
      row_states[x] = kDropped;
      continue;
    }
    row_states[x] = kKept;
    const std::size_t pixel = c.Pixel(claimed);
    const std::uint32_t key = table->Key(c.distances[claimed], x, y);
    table->Claim(pixel, key, shared);
    row_claims[kept] = static_cast<std::uint64_t>(pixel) << 32 | key;
    if (kept != k) std::memcpy(packed + kPackedFields * kept, entry, kPackedFields * sizeof(double));
    ++kept;
  }
#endif
  row_dropped[y] = kept < count ? 1 : 0;
  return kept;
}

std::int32_t* DuetFpp::RowsDropped() const {
  // In the spare plane past the row counts and the places GatherSelected sets down.
  return reinterpret_cast<std::int32_t*>(spare_doubles_) + 2 * static_cast<std::size_t>(height);
}

SelectedClaims DuetFpp::BeginSelectedClaims() {
  SelectedClaims claims;
  if (!check_consistency) return claims;
  right_claims_.Begin();
  claims.table = &right_claims_;
  claims.phases = ConsistencyPhasesOf(true);
  // The record plane is free until the matches are gathered (the match map is not: FilterIsolatedMatches reads
  // it after the capture).
  claims.claims = reinterpret_cast<std::uint64_t*>(records_);
  // So is the spare byte plane, which FilterIsolatedMatches takes only after the capture.
  claims.states = spare_bytes_;
  claims.row_dropped = RowsDropped();
  return claims;
}

void DuetFpp::KeepConsistentSelected() {
  const int w = width;
  const int h = height;
  std::int32_t* row_counts = reinterpret_cast<std::int32_t*>(spare_doubles_);
  std::int32_t* row_dropped = RowsDropped();
  std::uint8_t* states = spare_bytes_;
  const std::uint64_t* claims = reinterpret_cast<const std::uint64_t*>(records_);
  const RightPixelClaims& table = right_claims_;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    const std::uint64_t* row = claims + static_cast<std::size_t>(y) * w;
    std::uint8_t* row_states = states + static_cast<std::size_t>(y) * w;
    const int count = row_counts[y];
    double* packed = nullptr;  // touched only from the row's first dropped match on
    int kept = 0;
    for (int k = 0; k < count; ++k) {
      if (k + kPrefetchAhead < count) table.Prefetch(RightOf(row[k + kPrefetchAhead]));
      if (RightPixelClaims::Keeps(table.Best(RightOf(row[k])), KeyOf(row[k]), kNeighbourReach, kNeighbourReach)) {
        if (packed != nullptr)
          std::memcpy(packed + kPackedFields * kept, packed + kPackedFields * k, kPackedFields * sizeof(double));
        ++kept;
        continue;
      }
      if (packed == nullptr) packed = PackedRow(points_, y, w);
      row_states[static_cast<int>(packed[kPackedFields * k])] = SelectedClaims::kDropped;
    }
    row_counts[y] = kept;
    if (kept < count) row_dropped[y] = 1;
  }
  DropLoneSurvivors();
}

void DuetFpp::DropLoneSurvivors() {
  const int w = width;
  const int h = height;
  std::int32_t* row_counts = reinterpret_cast<std::int32_t*>(spare_doubles_);
  const std::int32_t* row_dropped = RowsDropped();
  const std::uint8_t* states = spare_bytes_;
  // Each row reads the states around it and changes only its own packed matches, so any split gives the same
  // result.
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    if (!(row_dropped[y] || (y > 0 && row_dropped[y - 1]) || (y + 1 < h && row_dropped[y + 1]))) continue;
    const std::uint8_t* row = states + static_cast<std::size_t>(y) * w;
    const std::uint8_t* up = y > 0 ? row - w : nullptr;
    const std::uint8_t* down = y + 1 < h ? row + w : nullptr;
    double* packed = PackedRow(points_, y, w);
    const int count = row_counts[y];
    int kept = 0;
    for (int k = 0; k < count; ++k) {
      const double* entry = packed + kPackedFields * k;
      const int x = static_cast<int>(entry[0]);
      const std::uint8_t around[4] = {
          x > 0 ? row[x - 1] : SelectedClaims::kUnmatched, x + 1 < w ? row[x + 1] : SelectedClaims::kUnmatched,
          up != nullptr ? up[x] : SelectedClaims::kUnmatched, down != nullptr ? down[x] : SelectedClaims::kUnmatched};
      bool kept_beside = false, dropped_beside = false;
      for (std::uint8_t state : around) {
        kept_beside = kept_beside || state == SelectedClaims::kKept;
        dropped_beside = dropped_beside || state == SelectedClaims::kDropped;
      }
      if (dropped_beside && !kept_beside) continue;
      if (kept != k) std::memcpy(packed + kPackedFields * kept, entry, kPackedFields * sizeof(double));
      ++kept;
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
    const consistency_detail::Comparison c = consistency_detail::Compare(phases, p, record[2], record[3]);
    if (!(c.interpolated <= phases.interpolated_limit)) return false;
    *corner = c.first;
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
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t p = static_cast<std::size_t>(y) * w + x;
      const double* record = records_ + 4 * p;
      if (!(record[2] > 0) || std::isnan(points_[3 * p])) continue;
      std::size_t q;
      std::uint32_t key;
      if (assess(x, y, &q, &key) && Unchallenged(table, w, q, key, kSurfaceColumns)) continue;
      Unmatch(records_, points_, p);
    }
  }
  DropThinStrips();
}

void DuetFpp::DropThinStrips() {
  const int w = width;
  const int h = height;
  const double* records = records_;
  const double* points = points_;
  auto disparity_at = [records, points](std::size_t p, double* disparity) {
    const double* record = records + 4 * p;
    if (!(record[2] > 0) || std::isnan(points[3 * p])) return false;
    *disparity = record[2] - record[0];
    return true;
  };
  // Columns are taken a block at a time, row after row, so that each row's part of the block is read in one go;
  // a column's runs depend on that column alone, so any split gives the same result.
  const int blocks = (w + kStripBlock - 1) / kStripBlock;
#pragma omp parallel for schedule(static)
  for (int block = 0; block < blocks; ++block) {
    const int first = block * kStripBlock;
    const int columns = std::min(kStripBlock, w - first);
    // Per column: the first row of the current run (-1 for none) and the disparity of the row before.
    int start[kStripBlock];
    double last[kStripBlock] = {};
    std::fill(start, start + kStripBlock, -1);
    for (int y = 0; y <= h; ++y) {
      for (int i = 0; i < columns; ++i) {
        const std::size_t p = static_cast<std::size_t>(y) * w + first + i;
        double disparity = 0.0;
        const bool matched = y < h && disparity_at(p, &disparity);
        if (matched && start[i] >= 0 && std::fabs(disparity - last[i]) <= kStripJump) {
          last[i] = disparity;
          continue;
        }
        if (start[i] >= 0 && y - start[i] <= kStripRows)
          for (int r = start[i]; r < y; ++r) Unmatch(records_, points_, static_cast<std::size_t>(r) * w + first + i);
        start[i] = matched ? y : -1;
        last[i] = disparity;
      }
    }
  }
}

}  // namespace Zelk
