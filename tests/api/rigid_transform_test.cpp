#include "api/rigid_transform.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Zelk {
namespace {

struct MatrixCase {
  const char* what;
  double m[16];
  bool rigid;
};

const double kNaN = std::nan("");

// A quarter turn about z with a translation in metres is rigid; what breaks a row, the last row, the
// handedness or finiteness is not.
const MatrixCase kCases[] = {
    {"identity", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, true},
    {"quarter turn, translation", {0, -1, 0, 0.1, 1, 0, 0, -2, 0, 0, 1, 3, 0, 0, 0, 1}, true},
    {"rows within 5e-7", {1 + 4e-7, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 - 4e-7, 0, 0, 0, 0, 1}, true},
    {"last row 1.00001", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.00001}, false},
    {"last row shears", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.01, 0, 0, 1}, false},
    {"scaled row", {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, false},
    {"rows not orthogonal", {1, 0, 0, 0, 0.6, 0.8, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, false},
    // A mirror turns every surface inside out; the normals would face away from the camera.
    {"reflection", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}, false},
    // Stored on the board, a non-finite number becomes null and the next open cannot read it back.
    {"NaN translation", {1, 0, 0, kNaN, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, false},
    {"infinite translation", {1, 0, 0, 0, 0, 1, 0, INFINITY, 0, 0, 1, 0, 0, 0, 0, 1}, false},
    {"NaN rotation", {kNaN, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, false},
};

TEST(RigidTransform, RotationRowsLastRowHandednessAndFiniteness) {
  for (const MatrixCase& c : kCases) EXPECT_EQ(IsRigidTransform(c.m), c.rigid) << c.what;
}

}  // namespace
}  // namespace Zelk
