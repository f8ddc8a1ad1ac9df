/*
 * Receives each grabbed frame from pylon, files it as grabbed or failed, and writes its pixels
 * into the caller's buffer. OnImageGrabbed holds the config mutex throughout and calls Store or
 * FileLostFrame under it. Both index lists share one numbering, so their combined size is the
 * position of the next frame and, measured against target_count, tells when the series is full.
 */
#include "camera/basler/basler_image_handler.h"

#include <cstring>

#include "camera/grab_state.h"
#include "camera/pixel_conversion.h"
#include "foundation/log.h"

namespace Pylon {
namespace {

// Every line of the handler is OnImageGrabbed's, whichever of its steps writes it.
void Log(spdlog::level::level_enum level, const std::string& text) { Zelk::LogRecord(level, "OnImageGrabbed", text); }

}  // namespace

using Zelk::CameraConfig;

// The buffer is reached through a pointer to the caller's pointer, which Store reads afresh for
// each frame, so the handler holds no copy of the address.
CSaveImageHandler::CSaveImageHandler(CameraConfig* config, std::uint8_t** buffer_cell)
    : m_config(config), m_buffer_cell(buffer_cell) {
  std::lock_guard<std::mutex> lock(m_config->mutex);
  Zelk::ClearFrameIndices(*m_config);
  Zelk::ReserveFrameIndices(*m_config);
}

// Call with the config mutex held; locking it again here would deadlock, as std::mutex is not
// recursive.
void CSaveImageHandler::FileLostFrame(const CBaslerUniversalGrabResultPtr& result) {
  CameraConfig& c = *m_config;
  // With 3 frames grabbed and 1 failed, the lost frame takes index 4.
  const int index = static_cast<int>(c.grabbed_indices.size() + c.failed_indices.size());
  Log(spdlog::level::err, fmt::format("[error] Frame LostPacket: {} img", index));
  c.failed_indices.push_back(index);
  if (result.IsValid()) {
    Log(spdlog::level::err,
        fmt::format("Error Code = {0}, {1}", result->GetErrorCode(), result->GetErrorDescription()));
  }
  // There is no usable frame id here, so the start moves on by the series length: with
  // target_count 10 and frame_start 21, losing index 9 makes it 31. The equality keeps later
  // losses from moving it again.
  if (index + 1 == c.target_count) {
    c.frame_start += c.target_count;
    Log(spdlog::level::info, fmt::format("frame_start {}", c.frame_start));
  }
}

// Returns false if the frame was not stored, and the caller then files it as failed. The source is
// taken as one byte per pixel.
bool CSaveImageHandler::Store(const CBaslerUniversalGrabResultPtr& result, int index) {
  const CameraConfig& c = *m_config;
  const int width = static_cast<int>(result->GetWidth());
  const int height = static_cast<int>(result->GetHeight());
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  // A frame of another size than the grab state's (the region changed under it) would not fit the
  // caller's buffer, and one shorter than its size would be read past its end.
  if (*m_buffer_cell == nullptr || width != c.width || height != c.height || result->GetPayloadSize() < pixels) {
    return false;
  }
  // The size of one slot in the buffer. At 640 x 480 with 3 bytes per pixel a slot is 921600
  // bytes, so index 2 starts at byte 1843200.
  const size_t frame_bytes = pixels * Zelk::PixelFormatBytes(c.pixel_format);
  std::uint8_t* destination = *m_buffer_cell + static_cast<size_t>(index) * frame_bytes;
  const void* source = result->GetBuffer();
  // Frames that are not three-channel are copied as they are; the rest hold a Bayer pattern and
  // need converting.
  if (c.channels != 3) {
    std::memcpy(destination, source, pixels);
    return true;
  }
  if (c.pixel_format == Zelk::PixelFormat_BGR) {
    return Zelk::ConvertPixelType(source, pixels, Zelk::PixelType_BayerRG8, destination, frame_bytes,
                                  Zelk::PixelType_BGR8, width, height);
  }
  // Burst mode extracts a single channel by interpolation, unless the format is mono, which falls
  // through to the conversion below.
  if (m_trigger_mode == Zelk::TriggerMode_Burst && c.pixel_format != Zelk::PixelFormat_Mono) {
    return Zelk::ConvertBayerToOneChannel_Interpolation_BaslerMethod(height, width, c.pixel_format, source, pixels,
                                                                     destination, frame_bytes, 1);
  }
  return Zelk::ConvertPixelType(source, pixels, Zelk::PixelType_BayerRG8, destination, frame_bytes,
                                Zelk::PixelType_Mono8, width, height);
}

void CSaveImageHandler::OnImageGrabbed(CBaslerUniversalInstantCamera&, const CBaslerUniversalGrabResultPtr& result) {
  std::lock_guard<std::mutex> lock(m_config->mutex);
  const Zelk::TriggerMode mode = m_trigger_mode;
  // Frames arriving while idle leave the lists and frame_start untouched.
  if (mode == Zelk::TriggerMode_Idle) return;
  CameraConfig& c = *m_config;
  if (!result.IsValid() || !result->GrabSucceeded()) {
    FileLostFrame(result);
    return;
  }
  int64_t frame_id = 0;
  try {
    frame_id = c.use_frame_id_chunk == 1 ? result->ChunkFrameID.GetValue() : result->ChunkCounterValue.GetValue();
  } catch (const GenICam::GenericException& e) {
    // Without its chunk the frame cannot be told from a stray one: it counts as failed.
    ZELK_LOG_ERROR("[error] Frame without its frame id: {}", e.GetDescription());
    FileLostFrame(result);
    return;
  }
  // Only the first frame of a series can lower the start: with frame_start 50 and a first id of 3
  // it becomes 3. Compared as unsigned, a negative start counts as huge and is replaced as well.
  if (static_cast<uint64_t>(static_cast<int64_t>(c.frame_start)) > static_cast<uint64_t>(frame_id) &&
      c.grabbed_indices.empty() && c.failed_indices.empty()) {
    c.frame_start = static_cast<int>(frame_id);
    ZELK_LOG_INFO("frame_start {}", c.frame_start);
  }
  const int index = static_cast<int>(c.grabbed_indices.size() + c.failed_indices.size());
  // A surplus frame is filed as failed and not stored, since its slot would lie beyond the series.
  // In count mode frames are counted without being stored.
  if (index >= c.target_count) {
    ZELK_LOG_ERROR("[error] Grabbed more one");
    c.failed_indices.push_back(index);
  } else if (mode != Zelk::TriggerMode_Count && !Store(result, index)) {
    ZELK_LOG_ERROR("[error] Frame {} could not be stored as format {}", index, static_cast<int>(c.pixel_format));
    c.failed_indices.push_back(index);
  } else {
    ZELK_LOG_INFO("success get {} imgs, frame_id {}", index, frame_id);
    c.grabbed_indices.push_back(index);
  }
  // The next series is expected right after this frame: an id of 30 on the last one sets
  // frame_start to 31.
  if (static_cast<int>(c.grabbed_indices.size() + c.failed_indices.size()) >= c.target_count) {
    c.frame_start = static_cast<int>(frame_id + 1);
    ZELK_LOG_INFO("frame_start {}", c.frame_start);
  }
}

}  // namespace Pylon
