#include "api/custom_coordinate.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

namespace Zelk {
namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kDegreesPerRadian = 57.29577951308232;
// Below this cos(rY) the X and Z angles can no longer be told apart from the rotation's rounding:
// the pose is taken as turned by exactly ±90° about Y.
constexpr double kGimbalCosine = 1e-8;

using RowMajor4 = Eigen::Matrix<double, 4, 4, Eigen::RowMajor>;

}  // namespace

Matrix4 CustomCoordinateToMatrix(double dX, double dY, double dZ, double rX, double rY, double rZ) {
  const double cX = std::cos(rX * kRadiansPerDegree), sX = std::sin(rX * kRadiansPerDegree);
  const double cY = std::cos(rY * kRadiansPerDegree), sY = std::sin(rY * kRadiansPerDegree);
  const double cZ = std::cos(rZ * kRadiansPerDegree), sZ = std::sin(rZ * kRadiansPerDegree);
  // clang-format off
  return {cY * cZ, cZ * sX * sY - cX * sZ, cZ * cX * sY + sX * sZ, dX * 0.001,
          cY * sZ, sX * sY * sZ + cX * cZ, sZ * cX * sY - cZ * sX, dY * 0.001,
          -sY,     sX * cY,                cX * cY,                dZ * 0.001,
          0.0,     0.0,                    0.0,                    1.0};
  // clang-format on
}

Matrix4 InvertPose(const Matrix4& matrix) {
  Eigen::MatrixXd m = Eigen::Map<const RowMajor4>(matrix.data());
  const Eigen::MatrixXd inverse = m.partialPivLu().inverse();
  Matrix4 out;
  Eigen::Map<RowMajor4>(out.data()) = inverse;
  return out;
}

CustomCoordinatePose PoseOfMatrix(const Matrix4& q) {
  CustomCoordinatePose pose;
  pose.dX = 1000.0 * q[3];
  pose.dY = 1000.0 * q[7];
  pose.dZ = 1000.0 * q[11];
  // A nearly rigid rotation may hold -sin(rY) a little beyond ±1.
  const double sine = std::clamp(q[8], -1.0, 1.0);
  const double a = std::asin(sine);
  const double c = std::cos(a);
  if (c < kGimbalCosine) {
    // sin(rY) = ∓1: row 0 reads (0, sin(rX ∓ rZ), cos(rX ∓ rZ)) up to sign; with rZ 0 it is rX alone.
    pose.rY = sine > 0 ? -90.0 : 90.0;
    pose.rX = (sine > 0 ? std::atan2(-q[1], -q[2]) : std::atan2(q[1], q[2])) * kDegreesPerRadian;
    return pose;
  }
  pose.rX = std::atan2(q[9] / c, q[10] / c) * kDegreesPerRadian;
  pose.rY = -a * kDegreesPerRadian;
  pose.rZ = std::atan2(q[4] / c, q[0] / c) * kDegreesPerRadian;
  return pose;
}

bool IsValidCoordinateSetting(std::int32_t kind, std::int32_t select, std::int32_t based_on) {
  if (based_on < 0 || based_on > 2) return false;
  switch (kind) {
    case 1: return (select == 0 || select == 1 || select == 3) && !(select == 3 && based_on == 2);
    case 2: return (select == 0 || select == 2 || select == 3) && !(select == 3 && based_on == 1);
    case 3: return select >= 0 && select <= 3;
    default: return false;
  }
}

}  // namespace Zelk
