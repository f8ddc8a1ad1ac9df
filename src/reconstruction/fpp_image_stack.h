#pragma once

#include <cstdint>
#include <string>

#include "reconstruction/work_block.h"

namespace Zelk {

// Room for the pattern images of one camera: one capture, and a run of `capture_count`
// captures. A capture holds pixels * images_per_capture * bytes_per_pixel bytes, with
// images_per_capture taken from the camera image-information table under the camera's name.
class FppImageStack {
 public:
  FppImageStack() = default;
  FppImageStack(const FppImageStack&) = delete;
  FppImageStack& operator=(const FppImageStack&) = delete;

  // Stores the arguments and grows (never shrinks) both buffers. 0; -1 with "Can not allocate
  // memory!" when a buffer is missing; -2 for a negative argument or a size beyond 2^31 - 1.
  std::int32_t Create(const std::string& name, int captures, int pixel_count, int bytes);

  const unsigned char* capture_buffer() const { return capture_.data(); }
  const unsigned char* stack_buffer() const { return stack_.data(); }

  // Pattern description and settings carried with the stack; nothing in the engine reads them.
  bool flag = false;
  std::int32_t num_frequencies = 4;
  std::int32_t fringes[5] = {1, 4, 20, 80, 160};
  std::int32_t steps[5] = {4, 4, 4, 8, 8};
  double scale = 1.0;
  std::int32_t spare[2] = {0, 7};

  std::string camera_name;
  std::int32_t pixels = 0;
  std::int32_t bytes_per_pixel = 0;
  std::int32_t stack_capacity = 0;    // bytes of the run of captures
  std::int32_t capture_capacity = 0;  // bytes of one capture
  std::int32_t capture_count = 0;
  std::int32_t images_per_capture = 0;

 private:
  WorkBlock capture_;
  WorkBlock stack_;
};

}  // namespace Zelk
