#pragma once

#include <Eigen/Core>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/render/patterns.h"
#include "sim/render/rig.h"

namespace Zelk::Sim {

// A region of the sensor; a width or height of 0 means the whole sensor.
struct Roi {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// What one exposure group of a capture is taken with.
struct Exposure {
  double exposure_ms = 11.0;
  double brightness = 1.0;  // fraction of the projector's full power
  double gain = 1.0;
};

// The truth at one pixel: the scene point (calibration frame, millimetres), whether the pixel sees a surface,
// whether the projector lights that point (in its image, facing it, not shadowed), and the calibration phase
// that lights it (NaN when unlit).
struct TruePoint {
  Eigen::Vector3d point = Eigen::Vector3d::Constant(NAN);
  bool surface = false;
  bool lit = false;
  double phase = NAN;
  int surface_index = -1;  // which surface of the scene: planes, then spheres, then boxes
};

// Renders one camera of a rig. Prepare traces the scene once per rig and region of interest; every image after
// that is a cheap per-pixel function of the stored phase, albedo and shading.
class SceneRenderer {
 public:
  bool Prepare(const Rig& rig, int camera_index, const Roi& roi, std::string* error);

  int width() const { return roi_.width; }
  int height() const { return roi_.height; }
  const Roi& roi() const { return roi_; }
  const Rig& rig() const { return rig_; }
  int camera_index() const { return camera_index_; }
  const PhaseLayout& layout() const { return layout_; }

  // One width × height 8-bit image. image_number selects the noise of this image (same number, same noise).
  void RenderImage(const Pattern& pattern, const Exposure& exposure, uint32_t image_number, uint8_t* out) const;
  // Exposure groups one after another, each holding the patterns in order: the engine's stack layout.
  std::vector<uint8_t> RenderStack(const std::vector<Pattern>& patterns, const std::vector<Exposure>& exposures) const;
  std::vector<uint8_t> RenderSoloCapture(SoloCaptureMode mode, const std::vector<Exposure>& exposures) const;

  // Column and row within the region of interest.
  TruePoint PointAt(int column, int row) const;

 private:
  uint8_t PixelValue(int64_t i, const Pattern& pattern, const Exposure& exposure, uint32_t image_number) const;

  Rig rig_;
  int camera_index_ = 0;
  int sensor_width_ = 0;
  Roi roi_;
  PhaseLayout layout_;
  std::vector<double> phase_;
  std::vector<double> row_position_;  // projector row + 0.5 lighting each pixel, NaN where unlit
  std::vector<float> ambient_;        // albedo × ambient light
  std::vector<float> projected_;      // albedo × projector light × incidence cosine; 0 where unlit
  std::vector<double> points_;        // three per pixel, NaN where no surface
  std::vector<int16_t> surface_;      // surface index, -1 where the ray meets nothing
};

}  // namespace Zelk::Sim
