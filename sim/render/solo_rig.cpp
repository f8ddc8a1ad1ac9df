/*
 * Builds a ready-made rig of one camera and one projector from a few options, and a small scene to
 * put in front of it. The two steps are separate: MakeSoloRig leaves the scene empty, and
 * AddDemoScene appends to whatever rig it is given.
 */
#include "sim/render/solo_rig.h"

#include <Eigen/Geometry>

namespace Zelk::Sim {

Rig MakeSoloRig(const SoloRigOptions& o) {
  Rig rig;
  CameraRig& cam = rig.cameras.at(0);
  cam.serial = "SIM-SOLO-0";
  cam.width = o.width;
  cam.height = o.height;
  // Both focal lengths follow the width, so pixels are square and the horizontal field of view
  // stays the same at any resolution.
  cam.intrinsics.fx = 2.5 * o.width;
  cam.intrinsics.fy = 2.5 * o.width;
  // Pixel centres sit at whole numbers, so the middle of 1280 columns is 639.5; the shift puts cx
  // at 656.14.
  cam.intrinsics.cx = 0.5 * (o.width - 1) + 0.013 * o.width;
  cam.intrinsics.cy = 0.5 * (o.height - 1) - 0.009 * o.height;
  cam.distortion[0] = o.radial_distortion;
  cam.distortion[5] = o.tangential_distortion;
  cam.distortion[6] = -0.5 * o.tangential_distortion;
  // The calibration frame is the board's: its origin midway between camera and projector, z towards the scene.
  const Eigen::Vector3d aim(0.0, 0.0, o.aim_distance);
  const Eigen::Vector3d down = Eigen::Vector3d::UnitY();
  cam.pose = Pose::LookAt(Eigen::Vector3d(-50.0, 0.0, 0.0), aim, down);

  rig.projector.width = 1280;
  rig.projector.height = 800;
  // The last two values are the middle of 1280 × 800 and must follow the size set above.
  rig.projector.intrinsics = Intrinsics{1200.0, 1050.0, 0.0, 639.5, 399.5};
  rig.projector.pose = Pose::LookAt(Eigen::Vector3d(50.0, 0.0, 2.0), aim, down);
  rig.projector.board_projector_type = o.board_projector_type;
  return rig;
}

// On an empty scene the plane, ball and block become surfaces 0, 1 and 2; a second call would add
// copies and shift these indices.
void AddDemoScene(Rig* rig) {
  PlaneSurface back;
  back.point = Eigen::Vector3d(0.0, 0.0, 600.0);
  // Tilts the plane to z = 600 + 0.15 x - 0.1 y, which stays behind both the ball and the block.
  back.normal = Eigen::Vector3d(0.15, -0.1, -1.0).normalized();
  back.albedo = 0.7;
  rig->scene.planes.push_back(back);
  SphereSurface ball;
  ball.centre = Eigen::Vector3d(-40.0, 20.0, 520.0);
  ball.radius = 45.0;
  ball.albedo = 0.85;
  rig->scene.spheres.push_back(ball);
  BoxSurface block;
  block.centre = Eigen::Vector3d(70.0, -40.0, 560.0);
  block.half_size = Eigen::Vector3d(35.0, 30.0, 20.0);
  block.rotation = Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitZ()).toRotationMatrix();
  block.albedo = 0.5;
  rig->scene.boxes.push_back(block);
}

}  // namespace Zelk::Sim
