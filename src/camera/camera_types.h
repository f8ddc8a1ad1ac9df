#pragma once

#include <zelk/types.h>

#include <cstddef>

namespace Zelk {

// Layout of the frames a camera writes into a caller's buffer.
enum PixelFormat : int {
  PixelFormat_Default = 0,  // Capture only: BGR on a colour camera, the camera's 8-bit frame on a mono one
  PixelFormat_Mono = 1,     // 8-bit grey; on a colour camera the luminance of the Bayer frame (white light)
  PixelFormat_Red = 2,      // the red plane of the Bayer frame
  PixelFormat_BGR = 3,      // three bytes per pixel: blue, green, red
  PixelFormat_Green = 4,
  PixelFormat_Blue = 5,
  PixelFormat_OneByte = 6,  // one byte per pixel; sizes frame buffers, written by no camera
};

// Bytes one pixel takes in a caller's buffer.
inline std::size_t PixelFormatBytes(PixelFormat format) { return format == PixelFormat_BGR ? 3 : 1; }

// The cameras answer with the public ROIRange (zelk/types.h), so the steps and limits an application
// reads are the camera's own record.
inline bool operator==(const ROIRange& a, const ROIRange& b) {
  return a.offset_x_step == b.offset_x_step && a.offset_y_step == b.offset_y_step && a.width_step == b.width_step &&
         a.height_step == b.height_step && a.width_min == b.width_min && a.height_min == b.height_min &&
         a.width_max == b.width_max && a.height_max == b.height_max;
}

// A float feature's current value and limits; callers read only min and max.
struct FloatRange {
  float value = 0.0f;
  float min = 0.0f;
  float max = 0.0f;
};

// The region of interest as the camera operations take it; no operation reads reserved.
struct CameraRoi {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool reserved = false;
};

inline bool operator==(const CameraRoi& a, const CameraRoi& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.reserved == b.reserved;
}

// Channel of the white-balance ratio operations.
enum CameraBalanceSelector : int {
  CameraBalanceSelector_Red = 0,
  CameraBalanceSelector_Green = 1,
  CameraBalanceSelector_Blue = 2,
};

// What a camera does with a frame it receives.
enum TriggerMode : int {
  TriggerMode_Idle = 0,    // frames that arrive are dropped
  TriggerMode_Single = 1,  // one software-triggered capture
  TriggerMode_Burst = 2,   // a hardware-triggered burst
  TriggerMode_Count = 3,   // frames are listed but not stored (warm-up, automatic white balance)
};

}  // namespace Zelk
