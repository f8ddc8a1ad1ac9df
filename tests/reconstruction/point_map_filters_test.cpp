#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "reconstruction/depth_filters.h"
#include "reconstruction/point_map_filters.h"

namespace Zelk {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(TruncateZ, BoundsAreInclusiveAndInvalidEntriesUntouched) {
  const std::vector<double> in = {5.0, 4.999, 5.001, kNaN};
  std::vector<double> out = {-1, -1, -1, -1};
  TruncateZ(in.data(), 2, 2, 5.0, 5.0, out.data());
  EXPECT_EQ(out[0], 5.0);
  EXPECT_TRUE(std::isnan(out[1]));
  EXPECT_TRUE(std::isnan(out[2]));
  EXPECT_EQ(out[3], -1);
}

TEST(TruncateZInFrame, IdentityFrameActsLikeTruncateZAndClearsXY) {
  std::vector<double> x = {1, 2, 3}, y = {4, 5, 6}, z = {500, 500.001, kNaN};
  const double rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const double translation[3] = {0, 0, 0};
  TruncateZInFrame(x.data(), y.data(), z.data(), rotation, translation, 3, 1, -500, 500, x.data(), y.data(), z.data());
  EXPECT_EQ(x[0], 1);
  EXPECT_EQ(z[0], 500);
  EXPECT_TRUE(std::isnan(x[1]) && std::isnan(y[1]) && std::isnan(z[1]));
  EXPECT_EQ(x[2], 3);
  // A frame 600 further away puts the first point outside.
  const double shifted[3] = {0, 0, 600};
  TruncateZInFrame(x.data(), y.data(), z.data(), rotation, shifted, 1, 1, -500, 500, x.data(), y.data(), z.data());
  EXPECT_TRUE(std::isnan(x[0]));
}

// Three planes of a w x h grid: x = column, y = row, z = given.
std::vector<double> Planes(int w, int h, const std::vector<double>& z) {
  std::vector<double> block(3 * w * h);
  for (int p = 0; p < w * h; ++p) {
    block[p] = p % w;
    block[w * h + p] = p / w;
    block[2 * w * h + p] = z[p];
  }
  return block;
}

TEST(FilterByNeighbourDistance, KeepsPointsWithinThresholdOfTheirNeighbours) {
  const int w = 3, h = 3;
  std::vector<double> z(9, 0.0);
  z[8] = 40;  // far from all of its neighbours
  std::vector<double> block = Planes(w, h, z);
  std::vector<double> out(27, -1);
  FilterByNeighbourDistance(block.data(), out.data(), w, h, 3, 2.0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[3 * 1], 1);
  // The centre sees the outlier: mean (4 * 1 + 3 * sqrt(2) + sqrt(1602)) / 8 = 6.03.
  EXPECT_TRUE(std::isnan(out[3 * 4]));
  EXPECT_TRUE(std::isnan(out[3 * 8]) && std::isnan(out[3 * 8 + 1]) && std::isnan(out[3 * 8 + 2]));
}

TEST(FilterByNeighbourDistance, LonelyPointGoesAndExactThresholdStays) {
  // Two valid points 2 apart in a row of four; the others are missing.
  std::vector<double> block = {0, 2, kNaN, 0, /* y */ 0, 0, 0, 0, /* z */ 0, 0, 0, kNaN};
  std::vector<double> out(12);
  FilterByNeighbourDistance(block.data(), out.data(), 4, 1, 3, 2.0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[3], 2);
  EXPECT_TRUE(std::isnan(out[6]));
  EXPECT_TRUE(std::isnan(out[9]));
  // A valid point whose whole window is invalid.
  std::vector<double> alone = {1, kNaN, 1, 1, 1, 1};
  std::vector<double> out2(6);
  FilterByNeighbourDistance(alone.data(), out2.data(), 2, 1, 7, 100.0);
  EXPECT_TRUE(std::isnan(out2[0]));
}

TEST(NeighbourDistanceThreshold, RangeThirtyKeepsTheStrictestUsefulThreshold) {
  EXPECT_EQ(NeighbourDistanceThreshold(1), 145);
  EXPECT_EQ(NeighbourDistanceThreshold(29), 5);
  EXPECT_EQ(NeighbourDistanceThreshold(30), 5);
  // A flat grid 1 apart survives the strictest setting.
  std::vector<double> block = Planes(4, 4, std::vector<double>(16, 0.0));
  std::vector<double> out(48);
  FilterByNeighbourDistance(block.data(), out.data(), 4, 4, 7, NeighbourDistanceThreshold(30));
  for (double v : out) EXPECT_FALSE(std::isnan(v));
}

TEST(BilateralFilterDepth, EvenKernelActsLikeNextOddAndOutliersKeepTheirValue) {
  const int w = 6, h = 5;
  std::vector<double> depth(w * h);
  for (int i = 0; i < w * h; ++i) depth[i] = 100 + (i * 7 % 5) * 0.3;
  depth[14] = 200;  // outlier far beyond 3 sigma
  depth[3] = kNaN;
  std::vector<double> four = depth, five = depth;
  BilateralFilterDepth(depth.data(), w, h, 4, 1.0, 2.0, four.data());
  BilateralFilterDepth(depth.data(), w, h, 5, 1.0, 2.0, five.data());
  for (int i = 0; i < w * h; ++i) {
    if (i == 3) continue;
    EXPECT_EQ(four[i], five[i]) << i;
  }
  EXPECT_TRUE(std::isnan(five[3]));
  EXPECT_EQ(five[14], 200);
  EXPECT_NE(five[0], depth[0]);
  EXPECT_NEAR(five[0], 100.6, 0.6);
  // Zero sigmas: nothing accumulates and every depth stays.
  std::vector<double> unchanged = depth;
  BilateralFilterDepth(depth.data(), w, h, 5, 0.0, 2.0, unchanged.data());
  BilateralFilterDepth(depth.data(), w, h, 5, 1.0, 0.0, unchanged.data());
  for (int i = 0; i < w * h; ++i) {
    if (i != 3) {
      EXPECT_EQ(unchanged[i], depth[i]);
    }
  }
}

TEST(BilateralFilterPointMap, FiltersDepthInPlaceAndKeepsXY) {
  std::vector<double> map;
  for (int i = 0; i < 9; ++i) {
    map.push_back(i);
    map.push_back(-i);
    map.push_back(i == 4 ? 11.0 : 10.0);
  }
  BilateralFilterPointMap(map.data(), 3, 3, 3, 1.0, 1.0, map.data());
  EXPECT_EQ(map[12], 4);
  EXPECT_EQ(map[13], -4);
  EXPECT_LT(map[14], 11.0);
  EXPECT_GT(map[14], 10.0);
}

TEST(SmoothPointMap, ChecksArgumentsBeforeTouchingData) {
  std::vector<double> map(27, 1.0);
  try {
    SmoothPointMap(map.data(), map.data(), 3, 3, nullptr, 0, 1.0, 0.0, 0.5, 0);
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "smooth radius should be positive");
  }
  try {
    SmoothPointMap(map.data(), map.data(), 3, 3, nullptr, 3, 0.0, -1, 0.5, 0);
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "point cloud distance should be positive");
  }
}

TEST(SmoothPointMap, PlainMeanInPlaceReadsOnlyInputPoints) {
  // One row of three points on a line, z = 0, 3, 6; a plain mean over radius 1.
  std::vector<double> map = {0, 0, 0, 1, 0, 3, 2, 0, 6, 3, 0, kNaN};
  SmoothPointMap(map.data(), map.data(), 4, 1, nullptr, 1, 1.0, -1, 0.5, 2);
  EXPECT_DOUBLE_EQ(map[2], 1.5);
  EXPECT_DOUBLE_EQ(map[5], 3.0);
  EXPECT_DOUBLE_EQ(map[8], 4.5);
  EXPECT_TRUE(std::isnan(map[11]));
}

TEST(DownsamplePointMap, FirstValidPixelRepresentsItsNeighbourhood) {
  // A row of points 1 apart; sample distance 1.5 absorbs the next pixel of each representative.
  std::vector<double> map;
  for (int i = 0; i < 5; ++i) {
    map.push_back(i);
    map.push_back(0);
    map.push_back(0);
  }
  map[2] = kNaN;  // pixel 0 invalid
  std::vector<double> own = map;
  DownsamplePointMap(own.data(), own.data(), 5, 1, nullptr, 1, 1.5, 1.0, kNaN);
  EXPECT_TRUE(std::isnan(own[0]));
  EXPECT_EQ(own[3], 1);  // representative keeps its point in mode 1
  EXPECT_TRUE(std::isnan(own[6]));
  EXPECT_EQ(own[9], 3);
  EXPECT_TRUE(std::isnan(own[12]));
  std::vector<double> weighted = map;
  DownsamplePointMap(weighted.data(), weighted.data(), 5, 1, nullptr, 0, 1.5, 1.0, kNaN);
  // Pixel 1 takes pixel 2 with weight 1 - 1/2.25.
  const double w = 1 - 1 / 2.25;
  EXPECT_DOUBLE_EQ(weighted[3], (1 + 2 * w) / (1 + w));
  EXPECT_THROW(DownsamplePointMap(map.data(), map.data(), 5, 1, nullptr, 0, 0.0, 1.0, kNaN), std::invalid_argument);
}

}  // namespace
}  // namespace Zelk
