/*
 * Receives frames from the Daheng library, works out their place in the running grab and writes
 * them into the caller's buffer. A frame that is not dropped ends up in one of two index lists,
 * and their combined length ends the grab at target_count. The record's mutex is held throughout,
 * so under that lock an index shows up only after its pixels are written.
 */
#include <cstring>

#include "camera/daheng/daheng_grab_record.h"
#include "camera/grab_state.h"
#include "camera/pixel_conversion.h"
#include "foundation/log.h"

namespace Zelk {
namespace {

// Writes the frame at `index` in the requested layout; false when it cannot.
bool Store(const GX_FRAME_CALLBACK_PARAM& frame, DahengGrabRecord& grab, int index) {
  if (frame.nWidth <= 0 || frame.nHeight <= 0 || frame.pImgBuf == nullptr || frame.nImgSize < 0) return false;
  const size_t pixels = static_cast<size_t>(frame.nWidth) * static_cast<size_t>(frame.nHeight);
  const size_t source_bytes = static_cast<size_t>(frame.nImgSize);
  const size_t frame_bytes = pixels * PixelFormatBytes(grab.pixel_format);
  // Frames lie back to back by index: at 4 x 2 pixels in BGR a frame takes 24 bytes, so index 2
  // starts at byte 48.
  std::uint8_t* destination = grab.destination + static_cast<size_t>(index) * frame_bytes;
  if (frame.nPixelFormat == GX_PIXEL_FORMAT_MONO8) {
    // A frame shorter than its size says would be read past its end.
    if (source_bytes < pixels) return false;
    std::memcpy(destination, frame.pImgBuf, pixels);
    return true;
  }
  if (frame.nPixelFormat == GX_PIXEL_FORMAT_BAYER_RG8) {
    return ConvertDahengFrame(frame.nHeight, frame.nWidth, frame.pImgBuf, source_bytes, grab.pixel_format, destination,
                              frame_bytes);
  }
  LogRecord(spdlog::level::err, "OnFrameCallbackFun", fmt::format("pixel format {} not implement", frame.nPixelFormat));
  return false;
}

}  // namespace

void OnFrameCallbackFun(GX_FRAME_CALLBACK_PARAM* frame) {
  auto& grab = *static_cast<DahengGrabRecord*>(frame->pUserParam);
  std::lock_guard<std::mutex> lock(grab.mutex);
  if (grab.grabbed_indices.empty() && grab.failed_indices.empty()) grab.frame_start = static_cast<int>(frame->nFrameID);
  const std::uint64_t filed = grab.grabbed_indices.size() + grab.failed_indices.size();
  if (filed >= grab.target_count || (!grab.counting_only && grab.destination == nullptr)) return;
  // Counted from the first frame, so lost frames leave a gap: start 100 and ID 103 give 3. The
  // unsigned subtraction survives a 32-bit wrap: start 4294967295 and ID 0 give 1.
  const int index =
      static_cast<int>(static_cast<std::uint32_t>(frame->nFrameID) - static_cast<std::uint32_t>(grab.frame_start));
  if (frame->status != GX_FRAME_STATUS_SUCCESS) {
    grab.failed_indices.push_back(index);
    ZELK_LOG_ERROR("grab result failed FrameID {}", index);
    return;
  }
  // A gap can push the index past the buffer: with a target of 5, index 5 has no slot and is filed
  // as failed.
  if (index < 0 || static_cast<std::uint64_t>(index) >= grab.target_count) {
    grab.failed_indices.push_back(index);
    return;
  }
  if (!grab.counting_only && !Store(*frame, grab, index)) {
    grab.failed_indices.push_back(index);
    return;
  }
  grab.grabbed_indices.push_back(index);
  ZELK_LOG_INFO("grab result success FrameID {}", index);
}

}  // namespace Zelk
