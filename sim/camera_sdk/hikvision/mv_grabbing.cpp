// Grabbing: frames of the camera wait in the handle's buffers until they are fetched.

#include <MvCameraControl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hb_codec.h"
#include "mv_device.h"
#include "mv_status.h"

namespace Zelk::Sim::Hik {
namespace {

// Anything that is not BayerRG8 is labelled as mono. `hb` must be the same flag that decided the
// encoding, so that the label matches the bytes delivered.
MvGvspPixelType PixelTypeOf(const SimFrame& frame, bool hb) {
  if (frame.format == SimPixelFormat::BayerRG8) return hb ? PixelType_Gvsp_HB_BayerRG8 : PixelType_Gvsp_BayerRG8;
  return hb ? PixelType_Gvsp_HB_Mono8 : PixelType_Gvsp_Mono8;
}

}  // namespace
}  // namespace Zelk::Sim::Hik

using namespace Zelk::Sim;
using namespace Zelk::Sim::Hik;

extern "C" {

// Looks the handle up without requiring an open device, so the buffer count can be set before
// opening.
int MV_CC_SetImageNodeNum(void* handle, unsigned int nNum) {
  const auto device = FindDevice(handle);
  if (device == nullptr) return static_cast<int>(MV_E_INVALID_HANDLE);
  if (nNum < 1) return static_cast<int>(MV_E_PARAMETER);
  device->queue.SetCapacity(nNum);
  return MV_OK;
}

int MV_CC_StartGrabbing(void* handle) {
  std::shared_ptr<MvDevice> device;
  const int usable = UsableDevice(handle, &device);
  if (usable != MV_OK) return usable;
  if (device->grabbing) return static_cast<int>(MV_E_CALL_ORDER);
  const SimStatus status = device->camera->StartAcquisition();
  if (status != SimStatus::Ok) return ToMvStatus(status);
  // Set only after the camera has accepted, so a refused start leaves the layout features writable
  // and allows another try.
  device->grabbing = true;
  return MV_OK;
}

int MV_CC_StopGrabbing(void* handle) {
  std::shared_ptr<MvDevice> device;
  const int usable = UsableDevice(handle, &device);
  if (usable != MV_OK) return usable;
  // Tests and clears the flag in one atomic step: of two threads stopping at once, one goes on and
  // the other gets MV_E_CALL_ORDER.
  if (!device->grabbing.exchange(false)) return static_cast<int>(MV_E_CALL_ORDER);
  device->camera->StopAcquisition();
  // Cleared after the camera has stopped, so frames that arrived up to then go too and do not turn
  // up in the next run.
  device->queue.Clear();
  return MV_OK;
}

// Drops the waiting frames without touching the grabbing flag, so acquisition carries on.
int MV_CC_ClearImageBuffer(void* handle) {
  std::shared_ptr<MvDevice> device;
  const int usable = UsableDevice(handle, &device);
  if (usable != MV_OK) return usable;
  device->queue.Clear();
  return MV_OK;
}

// Takes one frame from the queue, compresses it if HB is on, describes it and copies it into the
// caller's buffer.
int MV_CC_GetOneFrameTimeout(void* handle, unsigned char* pData, unsigned int nDataSize,
                             MV_FRAME_OUT_INFO_EX* pstFrameInfo, unsigned int nMsec) {
  if (pData == nullptr || pstFrameInfo == nullptr) return static_cast<int>(MV_E_PARAMETER);
  std::shared_ptr<MvDevice> device;
  const int usable = UsableDevice(handle, &device);
  if (usable != MV_OK) return usable;
  SimFrame frame;
  // Capped at one hour. Without the cap, a wait of 4294967295 would turn into -1 as an int.
  const int wait = static_cast<int>(std::min<unsigned int>(nMsec, 3600000));
  if (device->queue.Pop(&frame, wait) != SimStatus::Ok) return static_cast<int>(MV_E_NO_DATA);
  // Read once, when the frame is fetched, and used for both the bytes and the pixel type. The lock
  // on "ImageCompressionMode" keeps named writes from changing it during grabbing.
  const bool hb = SendsHb(*device);
  std::vector<std::uint8_t> compressed;
  if (hb) compressed = EncodeHb(frame.data.data(), frame.width, frame.height);
  const std::vector<std::uint8_t>& bytes = hb ? compressed : frame.data;
  *pstFrameInfo = MV_FRAME_OUT_INFO_EX{};
  pstFrameInfo->nWidth = static_cast<unsigned short>(frame.width);
  pstFrameInfo->nHeight = static_cast<unsigned short>(frame.height);
  pstFrameInfo->enPixelType = PixelTypeOf(frame, hb);
  pstFrameInfo->nFrameNum = frame.frame_number;
  pstFrameInfo->nFrameCounter = frame.frame_counter;
  pstFrameInfo->nTimeStamp = frame.timestamp_ns;
  // An incomplete frame lost at least one packet, on either link.
  pstFrameInfo->nLostPacket = frame.incomplete ? std::max<unsigned int>(frame.lost_packets, 1) : 0;
  // The description is already filled at this point, so a caller with too small a buffer still
  // learns the size and format; nFrameLen stays 0.
  if (bytes.size() > nDataSize) return static_cast<int>(MV_E_BUFFER_SMALL);
  std::memcpy(pData, bytes.data(), bytes.size());
  pstFrameInfo->nFrameLen = static_cast<unsigned int>(bytes.size());
  return MV_OK;
}

// Needs a known handle but not an open device, as it works only on the buffers in the parameter
// struct.
int MV_CC_HB_Decode(void* handle, MV_CC_HB_DECODE_PARAM* pstDecodeParam) {
  if (FindDevice(handle) == nullptr) return static_cast<int>(MV_E_INVALID_HANDLE);
  if (pstDecodeParam == nullptr) return static_cast<int>(MV_E_PARAMETER);
  MV_CC_HB_DECODE_PARAM& p = *pstDecodeParam;
  int width = 0;
  int height = 0;
  std::size_t written = 0;
  // Every decoding failure maps to one code, and the struct's output fields are written only on
  // success.
  if (!DecodeHb(p.pSrcBuf, p.nSrcLen, p.pDstBuf, p.nDstBufSize, &width, &height, &written)) {
    return static_cast<int>(MV_E_PARAMETER);
  }
  p.nWidth = static_cast<unsigned int>(width);
  p.nHeight = static_cast<unsigned int>(height);
  p.nDstBufLen = static_cast<unsigned int>(written);
  return MV_OK;
}

}  // extern "C"
