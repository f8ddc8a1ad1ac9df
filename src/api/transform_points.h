#pragma once

#include <cstddef>

namespace Zelk {

// Moves the points of an interleaved x, y, z array in place: each triple among the first `count`
// doubles becomes rotation · (x, y, z) + translation (rotation row-major). A triple whose z is above
// 9999 is left as it is; NaN points stay NaN.
void TransformPoints(const double rotation[9], const double translation[3], double* xyz, std::size_t count);

}  // namespace Zelk
