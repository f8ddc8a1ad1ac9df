/*
 * Supplies the geometry of a simulated two-camera rig and the pattern records for each capture
 * mode. The records depend on the mode and on the board's projector type, which selects the last
 * entry of each record. SecondaryPeriodsOfRow defines the secondary fringe's phase along the
 * projector rows, and StereoRenderer draws its images from it.
 */
#include "sim/render/stereo_rig.h"

namespace Zelk::Sim {
namespace {

// The projector-type entries of the main and secondary record for a board's projector type.
struct TypeEntries {
  int32_t main;
  int32_t secondary;
};

// Board type 1 maps to entry 0 and every other type to 1, alike for both records.
TypeEntries NormalEntries(int board) {
  const int32_t p = board == 1 ? 0 : 1;
  return {p, p};
}

// Board type 4 is the one case where the two records differ: 2 for the main, 1 for the secondary.
TypeEntries UltraEntries(int board) {
  if (board == 1) return {0, 0};
  if (board == 4) return {2, 1};
  return {1, 1};
}

// The order is fixed: StereoRenderer reads the fringe count at index 1 and the step count at index
// 6, and the type entry comes last, at index 17.
PatternRecord SecondaryWithFringes(int32_t fringes, int32_t steps, int32_t type) {
  return {1, fringes, 4, 20, 80, 160, steps, 4, 4, 8, 8, 5, 0, 0, 0, 0, 7, type};
}

}  // namespace

Rig MakeDuetRig(const DuetRigOptions& o) {
  Rig rig;
  rig.cameras.resize(2);
  const Eigen::Vector3d aim(0.0, 0.0, o.aim_distance);
  const Eigen::Vector3d down = Eigen::Vector3d::UnitY();
  for (int i = 0; i < 2; ++i) {
    CameraRig& cam = rig.cameras[i];
    cam.serial = i == 0 ? "SIM-DUET-L" : "SIM-DUET-R";
    cam.width = o.width;
    cam.height = o.height;
    // Slightly different lenses, as two real cameras have.
    cam.intrinsics.fx = (i == 0 ? 2.5 : 2.52) * o.width;
    // fy is scaled by the width too, which keeps pixels nearly square: a width of 320 gives 800 on
    // the left and 803.2 on the right.
    cam.intrinsics.fy = (i == 0 ? 2.5 : 2.51) * o.width;
    // The middle of the pixel grid is (width - 1) / 2 because centres lie at whole coordinates. At
    // width 320 that is 159.5, moved to 163.66 on the left and 156.94 on the right.
    cam.intrinsics.cx = 0.5 * (o.width - 1) + (i == 0 ? 0.013 : -0.008) * o.width;
    cam.intrinsics.cy = 0.5 * (o.height - 1) + (i == 0 ? -0.009 : 0.006) * o.height;
    cam.distortion[0] = o.radial_distortion * (i == 0 ? 1.0 : 1.2);
    cam.distortion[5] = o.tangential_distortion;
    cam.distortion[6] = -0.5 * o.tangential_distortion;
    // The default baseline of 160 puts the cameras at x = -80 and x = 80.
    const double x = (i == 0 ? -0.5 : 0.5) * o.baseline;
    // The right camera sits a little higher and nearer, so the rectification has real work to do.
    cam.pose = Pose::LookAt(Eigen::Vector3d(x, i == 0 ? 0.0 : 1.5, i == 0 ? 0.0 : 2.0), aim, down);
  }
  rig.projector.width = 1280;
  rig.projector.height = 800;
  rig.projector.intrinsics = Intrinsics{1200.0, 1050.0, 0.0, 639.5, 399.5};
  rig.projector.pose = Pose::LookAt(Eigen::Vector3d(0.0, -3.0, 1.0), aim, down);
  rig.projector.board_projector_type = o.board_projector_type;
  return rig;
}

DuetPatternRecords DuetRecords(DuetCaptureMode mode, int board) {
  DuetPatternRecords r;
  switch (mode) {
    case DuetCaptureMode::Normal: {
      const TypeEntries t = NormalEntries(board);
      r.main = {4, 1, 4, 20, 80, 160, 4, 4, 4, 8, 8, 5, 0, 0, 0, 0, 7, t.main};
      r.secondary = SecondaryWithFringes(45, 4, t.secondary);
      r.images_per_capture = 24;
      break;
    }
    case DuetCaptureMode::Fast: {
      const TypeEntries t = NormalEntries(board);
      r.main = {1, 64, 4, 20, 80, 160, 6, 4, 4, 8, 8, 5, 0, 0, 0, 1, 7, t.main};
      r.secondary = SecondaryWithFringes(45, 4, t.secondary);
      r.images_per_capture = 17;
      break;
    }
    case DuetCaptureMode::Ultra: {
      const TypeEntries t = UltraEntries(board);
      r.main = {1, 128, 4, 20, 80, 160, 8, 4, 4, 8, 8, 5, 0, 0, 0, 1, 8, t.main};
      // Zero steps means RenderDuetStack appends no secondary images for this mode.
      r.secondary = SecondaryWithFringes(0, 0, t.secondary);
      r.images_per_capture = 16;
      break;
    }
    case DuetCaptureMode::AntiInterReflection:
    case DuetCaptureMode::AntiInterReflectionV3: {
      const bool v3 = mode == DuetCaptureMode::AntiInterReflectionV3;
      TypeEntries t = UltraEntries(board);
      if (board == 2) t = {1, 1};
      r.main = {1, 128, 4, 20, 80, 160, 8, 4, 4, 8, 8, 5, 0, 0, 0, 2, 8, t.main};
      // The image count must follow this choice: dropping the four secondary steps takes it from
      // 20 to 16.
      r.secondary = v3 ? SecondaryWithFringes(0, 0, t.secondary) : SecondaryWithFringes(45, 4, t.secondary);
      r.images_per_capture = v3 ? 16 : 20;
      break;
    }
  }
  return r;
}

const char* DuetCaptureModeName(DuetCaptureMode mode) {
  switch (mode) {
    case DuetCaptureMode::Fast: return "Fast";
    case DuetCaptureMode::Ultra: return "Ultra";
    case DuetCaptureMode::AntiInterReflection: return "AntiInterReflection";
    case DuetCaptureMode::AntiInterReflectionV3: return "AntiInterReflectionV3";
    case DuetCaptureMode::Normal: break;
  }
  return "Normal";
}

// The half row places the sample at the row's centre. For width 1280 the 16:9 height is 720, so 45
// fringes give 0.03125 periods at row 0. An 800-row projector reaches 49.97 at row 799, beyond 45
// because it is taller than 720.
double SecondaryPeriodsOfRow(int projector_width, int fringes, double row) {
  const double height_16_9 = projector_width * 9.0 / 16.0;
  return fringes * (row + 0.5) / height_16_9;
}

}  // namespace Zelk::Sim
