#pragma once

#include <cstddef>
#include <cstdint>

#include "camera/camera_types.h"

namespace Zelk {

// Pixel types as the GenICam pixel format naming convention numbers them, which the camera SDKs use.
enum PixelType : std::uint32_t {
  PixelType_Mono8 = 0x1080001,
  PixelType_BayerRG8 = 0x1080009,
  PixelType_RGB8 = 0x2180014,
  PixelType_BGR8 = 0x2180015,
};

// Bytes one pixel of the type takes; 0 for a type the library does not convert.
std::size_t PixelTypeBytes(PixelType type);

// Every conversion below takes frames tightly packed, several back to back, and the byte length of
// each memory block it is given. A source or destination whose length is not exactly what the
// width, height and frame count ask for is refused (logged, false) before anything is written, so a
// frame of another size never writes past the caller's buffer. `channel` is a PixelFormat: 1 white
// light, 2 red, 3 BGR (or luminance, where named), 4 green, 5 blue.

// The library's own pixel-type conversion: Bayer RG 8 to BGR 8, RGB 8 (bayer_kernels.h) or Mono 8,
// and Mono 8 to Mono 8. It stands where the camera SDKs' converters would (pylon's image format
// converter, Hikvision's pixel-type conversion), so every backend converts alike.
bool ConvertPixelType(const void* src, std::size_t src_bytes, PixelType src_type, void* dst, std::size_t dst_bytes,
                      PixelType dst_type, int width, int height);

// One 8-bit plane per Bayer frame. Channel 1: the white-light luminance of ConvertPixelType. Channels
// 2, 4, 5: the frames are copied and the plane filled in place by neighbour means (bayer_kernels.h).
// Frames are split statically over the OpenMP team; one frame runs on the calling thread.
bool ConvertBayerToOneChannel_Interpolation_BaslerMethod(int height, int width, PixelFormat channel, const void* src,
                                                         std::size_t src_bytes, void* dst, std::size_t dst_bytes,
                                                         int frame_count);

// One 8-bit plane per frame through RGB: each frame of `source_type` is converted into RGB 8 in
// `rgb_work` (at least 3 × width × height bytes per frame), then channel 2 keeps the red byte, 4 the
// green, 5 the blue, and 3 the luminance 0.299 R + 0.587 G + 0.114 B in double precision, truncated.
// True when every frame converted.
bool ConvertBayerToOneChannel_HikMethod(int height, int width, PixelFormat channel, PixelType source_type,
                                        const void* src, std::size_t src_bytes, void* rgb_work,
                                        std::size_t rgb_work_bytes, void* dst, std::size_t dst_bytes, int frame_count);

// A Daheng Bayer frame into the requested layout: BGR for format 3, the plane of
// ConvertBayerToOneChannel_Interpolation_BaslerMethod for the others.
bool ConvertDahengFrame(int height, int width, const void* src, std::size_t src_bytes, PixelFormat format, void* dst,
                        std::size_t dst_bytes);

}  // namespace Zelk
