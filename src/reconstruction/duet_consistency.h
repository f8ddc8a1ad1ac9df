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
//   camera sees there.

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The selected two-pass matches' side of the test, taken row by row as the refinement finishes each row,
// while the phases around the row's matches are still at hand; the claims are entered and judged once every
// row is done.
struct SelectedClaims {
  const RightPixelClaims* table = nullptr;  // null: no test
  ConsistencyPhases phases{};
  // Per packed match (the row's place, then the match's place in the row): the right pixel it claims in the
  // upper half, its key in the lower.
  std::uint64_t* claims = nullptr;

  // Keeps, of the `count` matches packed for row y, those whose phases agree, with their claims set down;
  // returns how many.
  int Agreeing(int y, double* packed, int count) const;
};

}  // namespace Zelk
