#pragma once

#include "sim/render/rig.h"

namespace Zelk::Sim {

// A Solo rig of the usual build: camera and projector 100 mm apart, both aimed at a point on the camera's
// axis, a 1280 × 800 projector, working distances 300 to 900 mm. The camera's field of view does not depend on
// its size, so a small sensor sees the same scene as a big one. The scene is left empty.
struct SoloRigOptions {
  int width = 320;
  int height = 256;
  double radial_distortion = 0.0;      // first radial coefficient of the camera lens
  double tangential_distortion = 0.0;  // both tangential coefficients
  double aim_distance = 500.0;
  int board_projector_type = 2;
};

Rig MakeSoloRig(const SoloRigOptions& options);

// The demo scene: a tilted back plane at about 600 mm, a sphere and a box standing out of it.
void AddDemoScene(Rig* rig);

}  // namespace Zelk::Sim
