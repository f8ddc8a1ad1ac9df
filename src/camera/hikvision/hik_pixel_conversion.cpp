/*
 * Wraps a single SDK pixel conversion: the frame size is checked first, both buffer lengths follow
 * from the pixel count and the bytes per pixel, and the SDK's status becomes true or a logged
 * false.
 */
#include "camera/hikvision/hik_pixel_conversion.h"

#include <MvCameraControl.h>

#include <cstddef>

#include "foundation/log.h"

namespace Zelk {

bool ConvertImage_Hik(void* handle, const void* src, PixelType src_type, int src_bytes, void* dst, PixelType dst_type,
                      int dst_bytes, int width, int height) {
  // The SDK describes frames by 16-bit sizes.
  if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF) {
    // Refused before the narrowing casts below, where a width of 65536 would wrap to 0.
    ZELK_LOG_ERROR("Failed to convert pixeltype, frame of {}x{}", width, height);
    return false;
  }
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  MV_CC_PIXEL_CONVERT_PARAM param{};
  param.nWidth = static_cast<unsigned short>(width);
  param.nHeight = static_cast<unsigned short>(height);
  param.enSrcPixelType = static_cast<MvGvspPixelType>(src_type);
  param.pSrcData = static_cast<unsigned char*>(const_cast<void*>(src));
  // The lengths are computed, not measured, so both buffers must really be that large: 1920 x 1080
  // at 1 byte is 2073600, at 3 bytes 6220800.
  param.nSrcDataLen = static_cast<unsigned int>(pixels * static_cast<std::size_t>(src_bytes));
  param.enDstPixelType = static_cast<MvGvspPixelType>(dst_type);
  param.pDstBuffer = static_cast<unsigned char*>(dst);
  param.nDstBufferSize = static_cast<unsigned int>(pixels * static_cast<std::size_t>(dst_bytes));
  const int status = MV_CC_ConvertPixelType(handle, &param);
  if (status == MV_OK) return true;
  ZELK_LOG_ERROR("Failed to convert pixeltype from {} to {}, MV ret = {}", static_cast<unsigned int>(src_type),
                 static_cast<unsigned int>(dst_type), status);
  return false;
}

}  // namespace Zelk
