#pragma once

#include <GxIAPI.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "camera/camera_types.h"

namespace Zelk {

// The grab state of a Daheng camera, shared with the library's capture-callback thread, which it
// reaches as the callback's user argument. A target count of 0 means no grab: frames are dropped. The
// callback files frames until grabbed + failed reaches the target; everything here is read and
// written under `mutex` only.
struct DahengGrabRecord {
  std::vector<int> grabbed_indices;
  std::vector<int> failed_indices;
  std::uint64_t target_count = 0;
  PixelFormat pixel_format = PixelFormat_Default;
  std::uint8_t* destination = nullptr;
  int frame_start = 0;         // the frame id of burst position 0: the first frame of the grab
  bool counting_only = false;  // the white balance: frames are listed, not stored
  std::mutex mutex;
};

// The capture callback: files one frame at its position (frame id − frame start) in the grab.
void OnFrameCallbackFun(GX_FRAME_CALLBACK_PARAM* frame);

}  // namespace Zelk
