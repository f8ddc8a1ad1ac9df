#pragma once

#include "camera/pixel_conversion.h"

namespace Zelk {

// One frame converted by the Hikvision SDK's pixel-type conversion on the camera's handle: the source
// holds width × height pixels of `src_bytes` bytes, the destination room for as many of `dst_bytes`.
// False (logged) when the SDK refuses.
bool ConvertImage_Hik(void* handle, const void* src, PixelType src_type, int src_bytes, void* dst, PixelType dst_type,
                      int dst_bytes, int width, int height);

}  // namespace Zelk
