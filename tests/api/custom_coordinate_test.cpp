// The pose of a custom coordinate system: the matrix of its six numbers, the general inverse, the
// angles read back from a rotation (also where it turns by ±90° about Y) and the coordinate choices
// each file kind accepts.
#include "api/custom_coordinate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace Zelk {
namespace {

double MaxDifference(const Matrix4& a, const Matrix4& b) {
  double most = 0.0;
  for (int i = 0; i < 16; ++i) most = std::max(most, std::fabs(a[i] - b[i]));
  return most;
}

TEST(CustomCoordinate, PoseMatrixIsRzRyRxWithTheTranslationInMetres) {
  const Matrix4 m = CustomCoordinateToMatrix(10, -20, 30, 0, 0, 90);
  const Matrix4 expected = {0, -1, 0, 0.01, 1, 0, 0, -0.02, 0, 0, 1, 0.03, 0, 0, 0, 1};
  EXPECT_LT(MaxDifference(m, expected), 1e-15);
  // The order: X first, then Y, then Z.
  const Matrix4 xy = CustomCoordinateToMatrix(0, 0, 0, 90, 90, 0);
  const Matrix4 expected_xy = {0, 1, 0, 0, 0, 0, -1, 0, -1, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_LT(MaxDifference(xy, expected_xy), 1e-15);
}

TEST(CustomCoordinate, InvertPoseIsTheGeneralInverse) {
  const Matrix4 m = {2, 0, 0, 1, 0, 4, 0, 2, 0, 0, 0.5, 3, 0, 0, 0, 1};
  const Matrix4 inverse = InvertPose(m);
  const Matrix4 expected = {0.5, 0, 0, -0.5, 0, 0.25, 0, -0.5, 0, 0, 2, -6, 0, 0, 0, 1};
  EXPECT_LT(MaxDifference(inverse, expected), 1e-15);
}

// Each pose's angles read back from its matrix give the same matrix, including poses turned by ±90°
// about Y and rotations whose -sin(rY) lies a little beyond ±1.
TEST(CustomCoordinate, EveryRigidPoseRoundTrips) {
  const struct {
    double rX, rY, rZ;
    double scale;  // of the rotation, as a nearly rigid matrix has it
  } poses[] = {
      {0, 0, 0, 1},           {30, 45, 60, 1},        {-170, -80, 120, 1},      {10, 90, 0, 1},
      {25, 90, -40, 1},       {-60, -90, 15, 1},      {0, -90, 0, 1},           {179, 89.9999999, -179, 1},
      {5, -89.9999999, 7, 1}, {20, 90, 30, 1 + 4e-7}, {-20, -90, 30, 1 + 4e-7}, {40, 60, -30, 1 - 4e-7},
  };
  for (const auto& p : poses) {
    Matrix4 m = CustomCoordinateToMatrix(12.5, -3, 800, p.rX, p.rY, p.rZ);
    for (const int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) m[i] *= p.scale;
    const CustomCoordinatePose pose = PoseOfMatrix(m);
    for (const double value : {pose.rX, pose.rY, pose.rZ}) EXPECT_TRUE(std::isfinite(value));
    const Matrix4 back = CustomCoordinateToMatrix(pose.dX, pose.dY, pose.dZ, pose.rX, pose.rY, pose.rZ);
    EXPECT_LT(MaxDifference(back, m), 1e-6) << p.rX << " " << p.rY << " " << p.rZ << " " << p.scale;
    EXPECT_EQ(pose.dZ, 800.0);
  }
  // Turned by exactly 90° about Y, the pose keeps the rotation: rY ∓90 and the rest in rX.
  const CustomCoordinatePose turned = PoseOfMatrix(CustomCoordinateToMatrix(0, 0, 0, 10, 90, 0));
  EXPECT_NEAR(turned.rY, 90.0, 1e-9);
  EXPECT_NEAR(turned.rX, 10.0, 1e-9);
  EXPECT_EQ(turned.rZ, 0.0);
}

TEST(CustomCoordinate, CoordinateChoicesOfEachFileKind) {
  const struct {
    int kind, select, based_on;
    bool valid;
  } cases[] = {
      {1, 0, 0, true},  {1, 1, 0, true},   {1, 2, 0, false}, {1, 3, 0, true},  {1, 3, 1, true},
      {1, 3, 2, false}, {1, 1, 2, true},   {1, 4, 0, false}, {1, 0, 3, false}, {1, 0, -1, false},
      {2, 0, 0, true},  {2, 1, 0, false},  {2, 2, 1, true},  {2, 3, 2, true},  {2, 3, 1, false},
      {3, 0, 0, true},  {3, 1, 2, true},   {3, 2, 1, true},  {3, 3, 0, true},  {3, 3, 2, true},
      {3, 4, 0, false}, {3, -1, 0, false}, {3, 3, 3, false}, {0, 0, 0, false}, {4, 0, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidCoordinateSetting(c.kind, c.select, c.based_on), c.valid)
        << c.kind << " " << c.select << " " << c.based_on;
  }
}

}  // namespace
}  // namespace Zelk
