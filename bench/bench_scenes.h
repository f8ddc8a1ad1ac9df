#pragma once

// The scenes the reconstruction benchmarks and the fingerprint tool render: one rig per context at a
// given sensor size, with lens distortion and one-count noise.

#include <Eigen/Geometry>

#include "sim/render/solo_rig.h"
#include "sim/render/stereo_renderer.h"

namespace Zelk::Sim {

// The demo scene before a Solo rig.
inline Rig SoloBenchRig(int width, int height) {
  SoloRigOptions options;
  options.width = width;
  options.height = height;
  options.radial_distortion = -0.1;
  Rig rig = MakeSoloRig(options);
  AddDemoScene(&rig);
  rig.noise.sigma = 0.8;
  return rig;
}

// A tilted back plane with a sphere before it, seen by a Duet rig.
inline Rig DuetBenchRig(int width, int height) {
  DuetRigOptions options;
  options.width = width;
  options.height = height;
  options.radial_distortion = -0.05;
  Rig rig = MakeDuetRig(options);
  PlaneSurface back;
  back.point = Eigen::Vector3d(0.0, 0.0, 560.0);
  back.normal = Eigen::Vector3d(0.15, -0.1, -1.0).normalized();
  rig.scene.planes.push_back(back);
  SphereSurface ball;
  ball.centre = Eigen::Vector3d(-10.0, 5.0, 500.0);
  ball.radius = 40.0;
  rig.scene.spheres.push_back(ball);
  rig.noise.sigma = 0.8;
  return rig;
}

}  // namespace Zelk::Sim
