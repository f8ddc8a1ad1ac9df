#pragma once

// The left-right consistency test of the Duet matches. Where the right camera cannot see what a left pixel
// sees (the shadow an object casts in the right camera's view), the search still finds some right position
// whose phases come near the pixel's, and its point is a surface that is not there. Such a match fails the
// test that the right position, matched back, leads to the left pixel:
// - the right phases interpolated at the position agree with the left pixel's (a position the sub-pixel fit
//   or the search carried across an outline in the right image lies between two surfaces' phases);
// - two-pass matches: its phases agree with one of the four right pixels around the position (the one it
//   rounds to first), and of the left pixels whose matches agree best with that right pixel, the best is
//   this one or one next to it (a surface seen more slanted by the right camera puts neighbouring left pixels
//   on one right pixel);
// - single-pass matches, which compare the main phase only and lie where the right phase passes the left
//   one: none of the four right pixels around the position is claimed by a nearer surface, the one the right
//   camera sees there; and the match is not part of a strip a row or two tall between rows without matches or
//   with matches of quite another disparity (the crossing found on the wrong surface along an outline).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "reconstruction/phase_shift_decoder.h"
#include "reconstruction/work_block.h"

namespace Zelk {

// Per right image pixel, the best claim of the current capture: a key ordered by how far the claiming left
// pixel's phases lie from the right pixel's, then by how far right the left pixel lies (of two left pixels on
// one epipolar line matched to one right pixel, the one further right sees the nearer surface, and the right
// camera sees only the nearer one), so that the claim that stays does not depend on which thread came
// first. The keys live from capture to capture; instead of clearing them, each capture tags its own so that
// they win over every older one.
//
// A key holds the left pixel's column modulo 4096 and row modulo 16: enough to tell a neighbour from a left
// pixel far off along the same epipolar line. Pixels that far apart that share the residues count as
// neighbours, which only ever keeps a match.
class RightPixelClaims {
 public:
  // Room for n right pixels, taken once with the context; false when it cannot be had.
  bool Allocate(std::size_t n);
  // Starts a capture.
  void Begin();

  // The key of a claim by left pixel (x, y) whose phases lie `distance` (non-negative) from the right pixel's;
  // a distance of 0 for every claim leaves the order to the surfaces.
  std::uint32_t Key(double distance, int x, int y) const {
    const float narrow = static_cast<float>(distance);
    std::uint32_t bits;
    std::memcpy(&bits, &narrow, sizeof bits);
    return tag_ | (bits >> kDistanceShift) << kDistanceAt |
           (~static_cast<std::uint32_t>(x) & kColumnMask) << kColumnAt | (static_cast<std::uint32_t>(y) & kRowMask);
  }
  // Keeps the better of the right pixel's claim and this one; `shared`: safe from several threads at once.
  void Claim(std::size_t right, std::uint32_t key, bool shared) {
    std::uint32_t* slot = keys_ + right;
    if (!shared) {
      if (key < *slot) *slot = key;
      return;
    }
    std::uint32_t seen = __atomic_load_n(slot, __ATOMIC_RELAXED);
    while (key < seen && !__atomic_compare_exchange_n(slot, &seen, key, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
  }
  // The claim that stayed on the right pixel, once every claim of the capture is in.
  std::uint32_t Best(std::size_t right) const { return __atomic_load_n(keys_ + right, __ATOMIC_RELAXED); }
  // Asks for the right pixel's key ahead of its use.
  void Prefetch(std::size_t right) const { __builtin_prefetch(keys_ + right, 1); }
  // Whether the claim that stayed on a right pixel, `best`, leaves the claim `own` on it its match: it is
  // that claim, or one by a left pixel within `columns` columns and `rows` rows.
  static bool Keeps(std::uint32_t best, std::uint32_t own, int columns, int rows) {
    if (best == own) return true;
    const std::uint32_t dc = ((best >> kColumnAt) - (own >> kColumnAt)) & kColumnMask;
    const std::uint32_t dr = (best - own) & kRowMask;
    const std::uint32_t c = static_cast<std::uint32_t>(columns), r = static_cast<std::uint32_t>(rows);
    return (dc <= c || dc >= kColumnMask + 1 - c) && (dr <= r || dr >= kRowMask + 1 - r);
  }

 private:
  // The top 12 of the 31 bits of a non-negative float keep the order of the distances, to 1 part in 16.
  static constexpr int kDistanceShift = 19;
  static constexpr int kDistanceAt = 16;
  static constexpr int kColumnAt = 4;
  static constexpr std::uint32_t kColumnMask = 0xfff;
  static constexpr std::uint32_t kRowMask = 0xf;
  // Captures tagged 14 down to 0 are told apart; the keys are cleared before the tags run out.
  static constexpr int kTaggedCaptures = 15;
  static constexpr int kTagAt = 28;

  void Clear();

  WorkBlock block_;
  std::uint32_t* keys_ = nullptr;
  std::size_t pixels_ = 0;
  int captures_ = 0;       // since the keys were last cleared
  std::uint32_t tag_ = 0;  // the current capture's tag, in place
};

// Whether the calling thread shares its team with others: its claims then need atomic operations, which cost
// more than all the rest of entering them.
bool SharedTeam();

// What the test compares: both cameras' phases of one capture.
struct ConsistencyPhases {
  const double* left_main = nullptr;
  const double* left_secondary = nullptr;  // null without a secondary pattern
  const double* right_main = nullptr;
  const double* right_secondary = nullptr;  // null without a secondary pattern
  int width = 0;
  int height = 0;
  double period = 0.0;              // of the secondary phase
  double limit = 0.0;               // the largest squared phase distance of a match that agrees
  double interpolated_limit = 0.0;  // the same, of the phases interpolated at the match's position
};

// The selected two-pass matches' side of the test, taken row by row as the refinement finishes each, while the
// phases around its matches are still at hand: the claims are entered then, and judged once every row is done.
struct SelectedClaims {
  RightPixelClaims* table = nullptr;  // null: no test
  ConsistencyPhases phases{};
  // Per packed match (the row's place, then the match's place in the row): the right pixel it claims in the
  // upper half, its key in the lower.
  std::uint64_t* claims = nullptr;
  // Per left pixel: what the test made of its packed match, if any.
  std::uint8_t* states = nullptr;
  static constexpr std::uint8_t kUnmatched = 0;
  static constexpr std::uint8_t kKept = 1;
  static constexpr std::uint8_t kDropped = 2;
  // Per row: 1 when the test dropped one of its matches, else 0.
  std::int32_t* row_dropped = nullptr;

  // Of row y's `count` packed matches, keeps those whose phases agree with the right camera's where the
  // refinement placed them, packed anew in their order; the claim of each that stays is entered in the table
  // (`shared`: by one of several threads) and set down from `row_claims` on, and the row's states and drop flag
  // are set. Answers how many stay.
  int KeepAgreeing(int y, double* packed, int count, bool shared, std::uint64_t* row_claims) const;
};

namespace consistency_detail {
// How left pixel p's phases compare with the four right pixels around a match's position (column, row), each
// secondary phase taken at its copy nearest the left pixel's. Where the four pixels show two surfaces (an
// outline in the right image), a position that the sub-pixel fit or the search carried there from one of them
// lies where the interpolated phases are far from the left pixel's. The interpolated distance is infinity for a
// position off the right image or next to a pixel without phases.
struct Comparison {
  std::size_t first = 0;  // the first of the four right pixels, the others following in row order
  std::size_t down = 0;   // from a right pixel to the one below it
  int rounded = 0;        // which of the four the position rounds to
  // The squared distance from the phases interpolated at the position (or a bound of it no greater than the
  // largest of the next four, see below), and from each right pixel's.
  double interpolated = std::numeric_limits<double>::infinity();
  double distances[4] = {0.0, 0.0, 0.0, 0.0};

  std::size_t Pixel(int i) const { return first + static_cast<std::size_t>(i & 1) + (i >> 1) * down; }
};

// The first of the four right pixels around position (column, row) and the position's offsets from it; false
// off the image.
inline bool Locate(const ConsistencyPhases& s, double column, double row, std::size_t* q, double* fx, double* fy) {
  if (s.width < 2 || s.height < 2) return false;
  if (!(column >= 0.0 && column <= s.width - 1 && row >= 0.0 && row <= s.height - 1)) return false;
  const int c0 = std::min(static_cast<int>(column), s.width - 2);
  const int r0 = std::min(static_cast<int>(row), s.height - 2);
  *fx = column - c0;
  *fy = row - r0;
  *q = static_cast<std::size_t>(r0) * s.width + c0;
  return true;
}

#if defined(__SSE2__)
// Compare in two lanes, a row of two right pixels at a time, each lane doing the scalar operations of its
// pixel; the interpolated phases are summed over the four pixels in their row order, as the scalar form does.
inline Comparison Compare(const ConsistencyPhases& s, std::size_t p, double column, double row) {
  Comparison c;
  std::size_t q;
  double fx, fy;
  if (!Locate(s, column, row, &q, &fx, &fy)) return c;
  const std::size_t below = q + static_cast<std::size_t>(s.width);
  const __m128d invalid = _mm_set1_pd(kInvalidPhase);
  const __m128d main_top = _mm_loadu_pd(s.right_main + q), main_bottom = _mm_loadu_pd(s.right_main + below);
  __m128d valid = _mm_and_pd(_mm_cmplt_pd(main_top, invalid), _mm_cmplt_pd(main_bottom, invalid));
  const __m128d left_main = _mm_set1_pd(s.left_main[p]);
  const __m128d em_top = _mm_sub_pd(main_top, left_main), em_bottom = _mm_sub_pd(main_bottom, left_main);
  __m128d es_top = _mm_setzero_pd(), es_bottom = _mm_setzero_pd();
  if (s.right_secondary != nullptr) {
    const __m128d top = _mm_loadu_pd(s.right_secondary + q), bottom = _mm_loadu_pd(s.right_secondary + below);
    valid = _mm_and_pd(valid, _mm_and_pd(_mm_cmplt_pd(top, invalid), _mm_cmplt_pd(bottom, invalid)));
    const __m128d left_secondary = _mm_set1_pd(s.left_secondary[p]);
    const __m128d period = _mm_set1_pd(s.period);
    const __m128d half = _mm_set1_pd(0.5 * s.period), minus_half = _mm_set1_pd(-(0.5 * s.period));
    // Taken to the copy nearest the left pixel's: a period off where it lies more than half a period away.
    auto nearest = [&](__m128d e) {
      e = _mm_sub_pd(e, _mm_and_pd(_mm_cmpgt_pd(e, half), period));
      return _mm_add_pd(e, _mm_and_pd(_mm_cmplt_pd(e, minus_half), period));
    };
    es_top = nearest(_mm_sub_pd(top, left_secondary));
    es_bottom = nearest(_mm_sub_pd(bottom, left_secondary));
  }
  if (_mm_movemask_pd(valid) != 3) return c;
  const __m128d d_top = _mm_add_pd(_mm_mul_pd(em_top, em_top), _mm_mul_pd(es_top, es_top));
  const __m128d d_bottom = _mm_add_pd(_mm_mul_pd(em_bottom, em_bottom), _mm_mul_pd(es_bottom, es_bottom));
  _mm_storeu_pd(c.distances, d_top);
  _mm_storeu_pd(c.distances + 2, d_bottom);
  c.first = q;
  c.down = static_cast<std::size_t>(s.width);
  c.rounded = (fx >= 0.5 ? 1 : 0) + (fy >= 0.5 ? 2 : 0);
  // The weights are non-negative and sum to one, so the interpolated distance is at most the largest of the
  // four; where that is within `limit`, well inside `interpolated_limit`, it stands in for it.
  const __m128d limit = _mm_set1_pd(s.limit);
  if (_mm_movemask_pd(_mm_and_pd(_mm_cmple_pd(d_top, limit), _mm_cmple_pd(d_bottom, limit))) == 3) {
    const __m128d largest = _mm_max_pd(d_top, d_bottom);
    c.interpolated = _mm_cvtsd_f64(_mm_max_sd(largest, _mm_unpackhi_pd(largest, largest)));
    return c;
  }
  const __m128d across = _mm_set_pd(fx, 1.0 - fx);
  const __m128d w_top = _mm_mul_pd(across, _mm_set1_pd(1.0 - fy)), w_bottom = _mm_mul_pd(across, _mm_set1_pd(fy));
  // Each pixel's weighted (main, secondary) differences, summed pixel after pixel.
  const __m128d main_top_w = _mm_mul_pd(w_top, em_top), secondary_top_w = _mm_mul_pd(w_top, es_top);
  const __m128d main_bottom_w = _mm_mul_pd(w_bottom, em_bottom), secondary_bottom_w = _mm_mul_pd(w_bottom, es_bottom);
  __m128d sum = _mm_add_pd(_mm_unpacklo_pd(main_top_w, secondary_top_w), _mm_unpackhi_pd(main_top_w, secondary_top_w));
  sum = _mm_add_pd(sum, _mm_unpacklo_pd(main_bottom_w, secondary_bottom_w));
  sum = _mm_add_pd(sum, _mm_unpackhi_pd(main_bottom_w, secondary_bottom_w));
  const __m128d squares = _mm_mul_pd(sum, sum);
  c.interpolated = _mm_cvtsd_f64(_mm_add_sd(squares, _mm_unpackhi_pd(squares, squares)));
  return c;
}
#else
inline Comparison Compare(const ConsistencyPhases& s, std::size_t p, double column, double row) {
  Comparison c;
  std::size_t q;
  double fx, fy;
  if (!Locate(s, column, row, &q, &fx, &fy)) return c;
  const std::size_t at[4] = {q, q + 1, q + s.width, q + s.width + 1};
  const double weights[4] = {(1.0 - fx) * (1.0 - fy), fx * (1.0 - fy), (1.0 - fx) * fy, fx * fy};
  const double left_main = s.left_main[p];
  const double left_secondary = s.right_secondary != nullptr ? s.left_secondary[p] : 0.0;
  double dm = 0.0, ds = 0.0;
  for (int i = 0; i < 4; ++i) {
    const double main = s.right_main[at[i]];
    if (!(main < kInvalidPhase)) return c;
    const double em = main - left_main;
    double es = 0.0;
    if (s.right_secondary != nullptr) {
      const double secondary = s.right_secondary[at[i]];
      if (!(secondary < kInvalidPhase)) return c;
      es = secondary - left_secondary;
      es -= es > 0.5 * s.period ? s.period : 0.0;
      es += es < -0.5 * s.period ? s.period : 0.0;
    }
    dm += weights[i] * em;
    ds += weights[i] * es;
    c.distances[i] = em * em + es * es;
  }
  c.first = q;
  c.down = static_cast<std::size_t>(s.width);
  c.rounded = (fx >= 0.5 ? 1 : 0) + (fy >= 0.5 ? 2 : 0);
  c.interpolated = dm * dm + ds * ds;
  return c;
}
#endif

// Of a match whose interpolated phases agree, the right pixel it claims, from `claimed` (the one its position
// rounds to) on: that one when its phases agree, else the one that agrees best (the first in row order on a
// tie); false when none agrees.
inline bool ChooseClaimed(const Comparison& c, double limit, int* claimed) {
  int best = *claimed;
  if (!(c.distances[best] <= limit)) {
    for (int i = 0; i < 4; ++i)
      if (c.distances[i] < c.distances[best] || (c.distances[i] == c.distances[best] && i < best)) best = i;
    if (!(c.distances[best] <= limit)) return false;
  }
  *claimed = best;
  return true;
}

}  // namespace consistency_detail

}  // namespace Zelk
