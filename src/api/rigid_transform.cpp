/*
 * Decides whether a matrix only rotates and moves, by checking finiteness, the rows' dot products,
 * the last row and then the determinant's sign.
 */
#include "api/rigid_transform.h"

#include <cmath>

namespace Zelk {
namespace {

constexpr double kTolerance = 1e-6;

bool Near(double value, double expected) { return std::fabs(value - expected) < kTolerance; }

}  // namespace

bool IsRigidTransform(const double m[16]) {
  for (int i = 0; i < 16; ++i) {
    if (!std::isfinite(m[i])) return false;
  }
  const double* rows[3] = {m, m + 4, m + 8};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // A uniform scale of 1.001 makes a row's product with itself 1.002001, too far from 1.
      const double dot = rows[i][0] * rows[j][0] + rows[i][1] * rows[j][1] + rows[i][2] * rows[j][2];
      if (!Near(dot, i == j ? 1.0 : 0.0)) return false;
    }
  }
  if (!Near(m[12], 0.0) || !Near(m[13], 0.0) || !Near(m[14], 0.0) || !Near(m[15], 1.0)) return false;
  // Orthonormal rows leave a determinant of +1 or -1; -1 is a reflection.
  const double determinant =
      m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) + m[2] * (m[4] * m[9] - m[5] * m[8]);
  // The sign is enough, as the row checks already hold the size near 1.
  return determinant > 0.0;
}

}  // namespace Zelk
