#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/render/renderer.h"
#include "sim/render/stereo_rig.h"

namespace Zelk::Sim {

// Renders both cameras of a Duet rig (camera 0 left, camera 1 right) over their whole sensors: the main pattern
// through each camera's SceneRenderer, the secondary pattern (along the projector rows) from the same shading.
class StereoRenderer {
 public:
  bool Prepare(const Rig& rig, std::string* error);

  const SceneRenderer& camera(int index) const { return cameras_[index]; }
  int width(int index) const { return cameras_[index].width(); }
  int height(int index) const { return cameras_[index].height(); }

  // Whether the right camera sees the scene point of left pixel (column, row): the point lies in front of the
  // right camera, its image falls on the right sensor, and no surface lies between the right camera and it.
  // False where the left pixel sees nothing.
  bool RightCameraSees(int column, int row) const;
  // Whether a surface hides that point from the right camera with `margin` pixels to spare: its image falls
  // on the right sensor, and every right pixel within `margin` of it shows a surface nearer the right camera.
  bool RightCameraHides(int column, int row, int margin) const;

  // One secondary-pattern image: `fringes` periods down the projector rows, phase step `shift` (radians).
  void RenderSecondary(int index, int fringes, double shift, const Exposure& exposure, uint32_t image_number,
                       uint8_t* out) const;
  // A whole Duet stack of one camera: per exposure group the main pattern, then the secondary pattern.
  std::vector<uint8_t> RenderDuetCapture(int index, DuetCaptureMode mode, const std::vector<Exposure>& exposures) const;
  // The same for any pair of records; a secondary record with fringe count 0 still carries its step count of
  // images (a capture that projects them but is reconstructed without them).
  std::vector<uint8_t> RenderDuetStack(int index, const PatternRecord& main, const PatternRecord& secondary,
                                       const std::vector<Exposure>& exposures) const;

 private:
  // The scene point of left pixel (column, row) and where the right camera images it; false where the left
  // pixel sees nothing or the image falls off the right sensor.
  bool RightImageOf(int column, int row, Eigen::Vector3d* point, double* u, double* v) const;

  SceneRenderer cameras_[2];
  std::vector<double> row_position_[2];  // projector row lighting each pixel, NaN where unlit
  std::vector<float> ambient_[2];
  std::vector<float> projected_[2];
};

}  // namespace Zelk::Sim
