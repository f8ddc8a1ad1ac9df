/*
 * Holds RoundIntoRange to a plain reference built on std::trunc. A value and a limit go through
 * ExpectSameAsReference, which runs both functions and compares their verdicts as well as what
 * they leave in the output. One test feeds it hand-picked doubles plus the neighbourhood of
 * several limits, the other feeds it seeded random positions.
 */
#include "reconstruction/stereo_geometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <random>

namespace Zelk {
namespace {

// The rounding as first written, with the library truncation: the reference the inline form must match.
bool ReferenceRoundIntoRange(double v, int limit, int* index) {
  // Truncation goes toward zero, so values just below -0.5 still land on 0: -1.4 + 0.5 = -0.9
  // becomes -0.0, which passes the >= 0 test, while -1.5 becomes -1 and fails.
  const double t = std::trunc(v + 0.5);
  // The negated form also rejects NaN, whose comparisons are false. Testing before the cast keeps
  // the conversion to int defined, and a limit of zero or less lets nothing through.
  if (!(t >= 0.0 && t < limit)) return false;
  *index = static_cast<int>(t);
  return true;
}

void ExpectSameAsReference(double v, int limit) {
  // Both outputs start from the same impossible index, so comparing them also shows that a
  // rejected value leaves the output unwritten.
  constexpr int kUntouched = -12345;
  int index = kUntouched;
  int reference_index = kUntouched;
  const bool inside = RoundIntoRange(v, limit, &index);
  const bool reference_inside = ReferenceRoundIntoRange(v, limit, &reference_index);
  EXPECT_EQ(inside, reference_inside) << v << " limit " << limit;
  EXPECT_EQ(index, reference_index) << v << " limit " << limit;
}

TEST(RoundIntoRange, EdgeCasesAsLibraryTruncation) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Adding 0.5 to the largest double below 0.5 rounds up to exactly 1.0, so the expected index is
  // 1 and not 0.
  const double below_half = std::nextafter(0.5, 0.0);
  const double edges[] = {nan,
                          -nan,
                          inf,
                          -inf,
                          0.0,
                          -0.0,
                          0.5,
                          -0.5,
                          below_half,
                          -below_half,
                          std::nextafter(-0.5, 0.0),
                          std::nextafter(-0.5, -1.0),
                          -1.0,
                          -1.4,
                          -1.5,
                          std::nextafter(-1.5, 0.0),
                          std::nextafter(-1.5, -2.0),
                          -2.5,
                          1e-300,
                          -1e-300,
                          std::numeric_limits<double>::denorm_min(),
                          -std::numeric_limits<double>::denorm_min(),
                          0.49,
                          1.5,
                          2.49,
                          1279.0,
                          1279.4999,
                          1279.5,
                          std::nextafter(1279.5, 0.0),
                          1280.0,
                          2447.5,
                          std::nextafter(2447.5, 0.0),
                          2147483646.4,
                          2147483646.5,
                          2147483647.0,
                          2147483648.0,
                          -2147483648.0,
                          -2147483649.0,
                          4503599627370495.5,
                          9007199254740993.0,
                          1e300,
                          -1e300,
                          std::numeric_limits<double>::max(),
                          std::numeric_limits<double>::lowest()};
  // The limits of zero and below must reject every value; those near INT_MAX test the comparison
  // at the end of the int range.
  const int limits[] = {INT_MIN, -1, 0, 1, 2, 1280, 2448, INT_MAX - 1, INT_MAX};
  for (int limit : limits) {
    for (double v : edges) ExpectSameAsReference(v, limit);
    for (int k = -3; k <= 3; ++k) {
      // At k = 0 this is the first rejected position: for 1280, 1279.5 + 0.5 gives 1280, while the
      // next double below gives 1279. Converting to double first keeps INT_MAX + k from
      // overflowing.
      const double at = static_cast<double>(limit) + k - 0.5;
      ExpectSameAsReference(at, limit);
      ExpectSameAsReference(std::nextafter(at, -inf), limit);
      ExpectSameAsReference(std::nextafter(at, inf), limit);
    }
  }
}

TEST(RoundIntoRange, RandomPositionsAsLibraryTruncation) {
  std::mt19937_64 rng(11);
  // The span reaches below zero and beyond the largest limit, 2448, so both accepted and rejected
  // positions occur.
  std::uniform_real_distribution<double> near(-3000.0, 3000.0);
  const int limits[] = {0, 1, 7, 1024, 2448};
  for (int i = 0; i < 100000; ++i) {
    const double v = near(rng);
    for (int limit : limits) ExpectSameAsReference(v, limit);
  }
}

}  // namespace
}  // namespace Zelk
