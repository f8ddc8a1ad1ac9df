#pragma once

namespace Zelk {

// Whether a row-major 4 × 4 matrix is a rigid transform: every entry finite, the rows of its rotation
// part orthonormal with determinant +1 and its last row (0, 0, 0, 1), each within 1e-6. A reflection
// is refused, since it would turn the surfaces' normals inside out.
bool IsRigidTransform(const double matrix[16]);

}  // namespace Zelk
