#pragma once

#include <Eigen/Core>

#include "sim/render/rig.h"

namespace Zelk::Sim {

struct SurfaceHit {
  double distance = 0.0;  // along the ray, in units of its direction's length
  Eigen::Vector3d point = Eigen::Vector3d::Zero();
  Eigen::Vector3d normal = Eigen::Vector3d::UnitZ();  // unit, facing the ray's origin
  double albedo = 0.0;
  int surface = -1;  // planes, then spheres, then boxes, counted from 0 in that order
};

// The nearest surface that the ray origin + t · direction meets with min_distance < t < max_distance.
bool NearestHit(const Scene& scene, const Eigen::Vector3d& origin, const Eigen::Vector3d& direction,
                double min_distance, double max_distance, SurfaceHit* hit);

}  // namespace Zelk::Sim
