/*
 * Holds RoundHalfAway and TruncExact to the bits of std::trunc, first on chosen edge values, then,
 * for the rounding, on seeded random values within 200 of zero and the halves beside them. NaN is
 * checked apart, by kind and not by bits.
 */
#include "reconstruction/rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace Zelk {
namespace {

// With == a result of -0.0 would pass for 0.0; the copied bits tell them apart.
std::uint64_t Bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// -2.5 becomes trunc(-3.0) = -3. The sum itself rounds: 0.49999999999999994 + 0.5 is 1.0 in
// double, so the expected result there is 1.
double Reference(double v) { return v < 0 ? std::trunc(v - 0.5) : std::trunc(v + 0.5); }

// The inline truncation must give the library's bits everywhere, signed zeros and huge values included.
TEST(RoundHalfAway, BitIdenticalToLibraryTruncation) {
  const double inf = std::numeric_limits<double>::infinity();
  const double edges[] = {
      0.0,          -0.0,          0.5,          -0.5,          0.49999999999999994, -0.49999999999999994,
      1e-300,       -1e-300,       2.5,          -2.5,          2147483647.4,        -2147483647.4,
      2147483647.6, -2147483648.4, 2147483648.5, -2147483649.5, 4503599627370495.5,  9007199254740993.0,
      -1e300,       inf,           -inf};
  for (double v : edges) {
    EXPECT_EQ(Bits(RoundHalfAway(v)), Bits(Reference(v))) << v;
    EXPECT_EQ(Bits(TruncExact(v)), Bits(std::trunc(v))) << v;
  }
  EXPECT_TRUE(std::isnan(RoundHalfAway(std::numeric_limits<double>::quiet_NaN())));

  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> near(-200.0, 200.0);
  for (int i = 0; i < 200000; ++i) {
    const double v = near(rng);
    ASSERT_EQ(Bits(RoundHalfAway(v)), Bits(Reference(v))) << v;
    const double h = std::nearbyint(v) + 0.5;  // exact halves
    ASSERT_EQ(Bits(RoundHalfAway(h)), Bits(Reference(h))) << h;
  }
}

}  // namespace
}  // namespace Zelk
