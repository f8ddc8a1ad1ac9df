#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/render/renderer.h"

namespace Zelk::Sim {

// What one frame is taken with, fixed at its trigger edge.
struct FrameShot {
  Roi roi;
  bool bayer = false;  // Bayer RG 8 frame; Mono 8 otherwise
  double exposure_us = 10000.0;
  double gain_db = 0.0;
  double gamma = 1.0;                   // applied as out = in^gamma on the 0-1 scale; 1 is linear
  double balance[3] = {1.0, 1.0, 1.0};  // red, green, blue ratios of a Bayer frame
  int pattern_index = -1;               // -1: the projector lights nothing
  double light = 0.0;                   // share of the projector's full power over the exposure
  int colour = 8;                       // ProjectorColor bits of the light
  uint32_t counter = 0;
  uint32_t sequence = 0;
};

// Draws the frames of one rig camera: the scene under the pattern of the shot (through the rig's
// renderer, prepared again when the region changes) or the stamp of FrameStamp. Used by one thread.
class FrameRenderer {
 public:
  FrameRenderer(std::shared_ptr<const Rig> rig, int camera_index);

  // width × height bytes into *pixels; false with a reason when the region cannot be rendered.
  bool Render(const FrameShot& shot, std::vector<uint8_t>* pixels, std::string* error);

 private:
  bool Prepare(const Roi& roi, std::string* error);
  void RenderScene(const FrameShot& shot, uint8_t* out);

  std::shared_ptr<const Rig> rig_;
  int camera_index_;
  SceneRenderer scene_;
  bool prepared_ = false;
  Roi prepared_roi_;
  std::vector<uint8_t> dark_;  // the ambient-only image of a Bayer frame under coloured light
};

}  // namespace Zelk::Sim
