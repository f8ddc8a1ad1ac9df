// Pixel conversion and the settings of the Bayer conversion.

#include <MvCameraControl.h>

#include <mutex>

#include "mv_device.h"
#include "pixel_convert.h"

namespace Zelk::Sim::Hik {
namespace {

// Maps the four uncompressed types. The HB types fall to the default, so a compressed frame has to
// be decoded before it can be converted.
bool LayoutOf(MvGvspPixelType type, Layout* layout) {
  switch (type) {
    case PixelType_Gvsp_Mono8: *layout = Layout::Mono8; return true;
    case PixelType_Gvsp_BayerRG8: *layout = Layout::BayerRG8; return true;
    case PixelType_Gvsp_RGB8_Packed: *layout = Layout::RGB8; return true;
    case PixelType_Gvsp_BGR8_Packed: *layout = Layout::BGR8; return true;
    default: return false;
  }
}

}  // namespace
}  // namespace Zelk::Sim::Hik

using namespace Zelk::Sim::Hik;

extern "C" {

// The checks run from handle to formats to buffers, and the destination is not touched until they
// have all passed. The device need not be open, since only its gamma setting is used.
int MV_CC_ConvertPixelType(void* handle, MV_CC_PIXEL_CONVERT_PARAM* pstCvtParam) {
  const auto device = FindDevice(handle);
  if (device == nullptr) return static_cast<int>(MV_E_INVALID_HANDLE);
  if (pstCvtParam == nullptr) return static_cast<int>(MV_E_PARAMETER);
  MV_CC_PIXEL_CONVERT_PARAM& p = *pstCvtParam;
  Layout from = Layout::Mono8;
  Layout to = Layout::Mono8;
  if (!LayoutOf(p.enSrcPixelType, &from) || !LayoutOf(p.enDstPixelType, &to) || !Converts(from, to)) {
    return static_cast<int>(MV_E_NOT_SUPPORTED);
  }
  if (p.pSrcData == nullptr || p.pDstBuffer == nullptr || p.nWidth == 0 || p.nHeight == 0) {
    return static_cast<int>(MV_E_PARAMETER);
  }
  const std::size_t pixels = static_cast<std::size_t>(p.nWidth) * p.nHeight;
  // A source longer than the frame is accepted, as when the caller passes the size of its whole
  // buffer.
  if (p.nSrcDataLen < pixels * LayoutBytes(from)) return static_cast<int>(MV_E_PARAMETER);
  const std::size_t needed = pixels * LayoutBytes(to);
  if (p.nDstBufferSize < needed) return static_cast<int>(MV_E_BUFFER_SMALL);
  double gamma = 1.0;
  if (from == Layout::BayerRG8) {
    // The gamma is copied and the lock released before the conversion starts, so a long conversion
    // does not hold up MV_CC_SetBayerGammaParam. A new value takes effect with the next
    // conversion; sources other than Bayer use 1.0.
    std::lock_guard<std::mutex> lock(device->settings_mutex);
    gamma = device->bayer_gamma;
  }
  ConvertPixels(p.pSrcData, from, p.pDstBuffer, to, p.nWidth, p.nHeight, gamma);
  p.nDstLen = static_cast<unsigned int>(needed);
  return MV_OK;
}

// Accepts 0 to 2 and stores nothing, so the setting does not alter later conversions.
int MV_CC_SetBayerCvtQuality(void* handle, unsigned int nBayerCvtQuality) {
  const auto device = FindDevice(handle);
  if (device == nullptr) return static_cast<int>(MV_E_INVALID_HANDLE);
  // One reconstruction serves every quality.
  return nBayerCvtQuality > 2 ? static_cast<int>(MV_E_PARAMETER) : MV_OK;
}

int MV_CC_SetBayerGammaParam(void* handle, MV_CC_GAMMA_PARAM* pstGammaParam) {
  const auto device = FindDevice(handle);
  if (device == nullptr) return static_cast<int>(MV_E_INVALID_HANDLE);
  // The negated comparison also refuses NaN, for which `< 0.1f` would be false and let it through.
  // The null test stands first because the others read the structure.
  if (pstGammaParam == nullptr || pstGammaParam->enGammaType != 1 || !(pstGammaParam->fGammaValue >= 0.1f) ||
      pstGammaParam->fGammaValue > 4.0f) {
    return static_cast<int>(MV_E_PARAMETER);
  }
  // Pairs with the lock in MV_CC_ConvertPixelType, which may read the gamma on another thread.
  std::lock_guard<std::mutex> lock(device->settings_mutex);
  device->bayer_gamma = pstGammaParam->fGammaValue;
  return MV_OK;
}

}  // extern "C"
