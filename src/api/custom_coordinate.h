#pragma once

#include <array>
#include <cstdint>

namespace Zelk {

using Matrix4 = std::array<double, 16>;  // row-major 4 × 4

// The pose of a custom coordinate system as a settings file holds it: the translation in
// millimetres and the angles, in degrees, of the rotation R = Rz(rZ) · Ry(rY) · Rx(rX).
struct CustomCoordinatePose {
  double dX = 0.0, dY = 0.0, dZ = 0.0;
  double rX = 0.0, rY = 0.0, rZ = 0.0;
};

// The pose as a matrix: rotation R, translation in metres, last row (0, 0, 0, 1).
Matrix4 CustomCoordinateToMatrix(double dX, double dY, double dZ, double rX, double rY, double rZ);

// The general inverse of a 4 × 4 matrix (LU decomposition with partial pivoting).
Matrix4 InvertPose(const Matrix4& matrix);

// The pose of a rigid matrix (translation in metres), so that CustomCoordinateToMatrix gives the
// matrix back. Where the rotation turns by ±90° about Y only the sum or difference of the X and Z
// angles is defined: the pose then holds it as rX with rZ 0.
CustomCoordinatePose PoseOfMatrix(const Matrix4& matrix);

// Whether a coordinate choice suits a file kind (1 a Solo on the left camera, 2 on the right, 3 a
// Duet): a Solo cannot take the other camera's frame or base a custom system on it.
bool IsValidCoordinateSetting(std::int32_t kind, std::int32_t select, std::int32_t based_on);

}  // namespace Zelk
