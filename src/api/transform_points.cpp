/*
 * Applies a rigid motion to a point array in parallel, each iteration touching only its own
 * triple.
 */
#include "api/transform_points.h"

#include <cstdint>

namespace Zelk {

void TransformPoints(const double rotation[9], const double translation[3], double* xyz, std::size_t count) {
  const double* r = rotation;
  const double* t = translation;
  // Leftover doubles are ignored: a count of 7 gives 2 points.
  const auto points = static_cast<std::int64_t>(count / 3);
#pragma omp parallel for schedule(static)
  for (std::int64_t i = 0; i < points; ++i) {
    double* p = xyz + 3 * i;
    if (p[2] > 9999.0) continue;
    // Copied first, because each output needs all three old coordinates.
    const double x = p[0];
    const double y = p[1];
    const double z = p[2];
    p[0] = r[0] * x + r[1] * y + r[2] * z + t[0];
    p[1] = r[3] * x + r[4] * y + r[5] * z + t[1];
    p[2] = r[6] * x + r[7] * y + r[8] * z + t[2];
  }
}

}  // namespace Zelk
