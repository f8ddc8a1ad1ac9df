#pragma once

#include <mutex>
#include <vector>

#include "camera/camera_types.h"

namespace Zelk {

// The maximum region a camera keeps in its own memory; -1 each while it holds none.
struct MaxRoi {
  int offset_x = -1;
  int offset_y = -1;
  int width = -1;
  int height = -1;
};

// The grab and image state of one camera object, shared between the caller's thread and the SDK's
// delivery thread. Everything the delivery thread touches is read and written under `mutex` only
// (see grab_state.h); the destination buffer and the trigger mode live beside the record.
struct CameraConfig {
  int height = 0;                    // current image height in rows
  int width = 0;                     // current image width in pixels
  int height_max = 0;                // read at Open
  int width_max = 0;                 // read at Open
  int image_node_count = 32;         // frame buffers the SDK is asked to keep
  int target_count = 0;              // frames the current grab expects (1 for Capture)
  std::vector<int> grabbed_indices;  // one entry per frame stored by the current or last grab
  std::vector<int> failed_indices;   // one entry per frame of that grab that arrived bad or was not stored
  int frame_start = 1;               // camera frame counter of burst position 0
  PixelFormat pixel_format = PixelFormat_Default;  // requested by the last Capture or StartGrabbing
  int channels = 0;                                // 1 mono, 3 colour, 0 not known yet
  bool hb_decode = false;                          // frames arrive compressed and are decoded first
  MaxRoi max_roi;
  std::vector<short> roi_y_list;  // per-line values of the dynamic ROI
  int dynamic_roi_width = 0;
  int dynamic_roi_height = 0;
  int dynamic_roi_offset_x = 0;
  int use_frame_id_chunk = 1;  // 1: frame number from the frame-ID chunk, 0: from the counter chunk
  std::mutex mutex;            // the grab-state mutex
};

}  // namespace Zelk
