#pragma once

#include <cstdint>
#include <memory>

#include "acquisition/buffer.h"

namespace Zelk {

// The slot record of a Solo handle. It owns the frame buffers that the model takes from the
// acquisition device: the single-exposure capture's and those of HDR exposures 1 to 3. The registry
// frees them when it is reset at exit.
struct SoloImpl {
  static constexpr int kFrameBuffers = 4;

  std::int32_t id = 0;
  std::unique_ptr<Buffer> frame_buffers[kFrameBuffers];
};

}  // namespace Zelk
