/*
 * Checks the in-place rotation and shift of packed xyz triples: which ones move, which stay
 * untouched and where the count ends the work.
 */
#include "api/transform_points.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Zelk {
namespace {

TEST(TransformPoints, EachTripleFromItsOldCoordinatesExceptBeyond9999) {
  const double r[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  const double t[3] = {10, 20, 30};
  const double nan = std::nan("");
  double xyz[] = {1, 2, 9999, 1, 2, 10000, nan, 0, nan, 4, 5, 6, 7, 8, 9};
  TransformPoints(r, t, xyz, 12);  // the fifth triple lies beyond the count
  // x is -2 + 10 and y is 1 + 20; taking the new x for y would give 8 + 20 = 28.
  EXPECT_EQ(xyz[0], 8);
  EXPECT_EQ(xyz[1], 21);
  EXPECT_EQ(xyz[2], 10029);
  EXPECT_EQ(xyz[3], 1);
  EXPECT_EQ(xyz[4], 2);
  EXPECT_EQ(xyz[5], 10000);
  EXPECT_TRUE(std::isnan(xyz[6]) && std::isnan(xyz[7]) && std::isnan(xyz[8]));
  EXPECT_EQ(xyz[9], 5);
  EXPECT_EQ(xyz[10], 24);
  EXPECT_EQ(xyz[11], 36);
  EXPECT_EQ(xyz[12], 7);
  EXPECT_EQ(xyz[14], 9);
}

}  // namespace
}  // namespace Zelk
