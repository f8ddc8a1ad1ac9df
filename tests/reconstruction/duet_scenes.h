#pragma once

// The scenes the Duet scene tests render: a tilted back plane, alone or with a ball or two blocks before it,
// or a large sphere whose cap fills the view and is steep nowhere.

#include <Eigen/Geometry>

#include "sim/render/rig.h"

namespace Zelk {

enum class SceneKind { Plane, Sphere, Steps, GentleSphere };

inline const char* SceneName(SceneKind kind) {
  switch (kind) {
    case SceneKind::Sphere: return "sphere";
    case SceneKind::Steps: return "steps";
    case SceneKind::GentleSphere: return "gentle sphere";
    case SceneKind::Plane: break;
  }
  return "plane";
}

inline void AddScene(SceneKind kind, Sim::Rig* rig) {
  if (kind == SceneKind::GentleSphere) {
    Sim::SphereSurface cap;
    cap.centre = Eigen::Vector3d(10.0, -5.0, 820.0);
    cap.radius = 330.0;
    rig->scene.spheres.push_back(cap);
    return;
  }
  Sim::PlaneSurface back;
  back.point = Eigen::Vector3d(0.0, 0.0, 520.0);
  back.normal = Eigen::Vector3d(0.2, -0.12, -1.0).normalized();
  back.albedo = 0.75;
  rig->scene.planes.push_back(back);
  if (kind == SceneKind::Sphere) {
    Sim::SphereSurface ball;
    ball.centre = Eigen::Vector3d(5.0, -4.0, 470.0);
    ball.radius = 45.0;
    ball.albedo = 0.85;
    rig->scene.spheres.push_back(ball);
  } else if (kind == SceneKind::Steps) {
    // Two blocks of different heights standing out of the plane: depth steps of about 25 and 50 mm.
    for (int i = 0; i < 2; ++i) {
      Sim::BoxSurface block;
      block.centre = Eigen::Vector3d(i == 0 ? -35.0 : 35.0, 0.0, i == 0 ? 480.0 : 455.0);
      block.half_size = Eigen::Vector3d(28.0, 45.0, 15.0);
      block.albedo = 0.6;
      rig->scene.boxes.push_back(block);
    }
  }
}

}  // namespace Zelk
