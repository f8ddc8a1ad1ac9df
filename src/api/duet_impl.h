#pragma once

#include <cstdint>
#include <memory>

#include "acquisition/buffer.h"

namespace Zelk {

// The slot record of a Duet handle. It owns the frame buffers that the model takes from the
// acquisition device, the four of a Solo for each camera: the single-exposure capture's and those of
// HDR exposures 1 to 3, left camera first. The registry frees them when it is reset at exit.
struct DuetImpl {
  static constexpr int kFrameBuffersPerCamera = 4;

  std::int32_t id = 0;
  std::unique_ptr<Buffer> left_frame_buffers[kFrameBuffersPerCamera];
  std::unique_ptr<Buffer> right_frame_buffers[kFrameBuffersPerCamera];
};

}  // namespace Zelk
