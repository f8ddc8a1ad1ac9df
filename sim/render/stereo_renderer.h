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
  SceneRenderer cameras_[2];
  std::vector<double> row_position_[2];  // projector row lighting each pixel, NaN where unlit
  std::vector<float> ambient_[2];
  std::vector<float> projected_[2];
};

}  // namespace Zelk::Sim
