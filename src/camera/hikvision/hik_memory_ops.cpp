// The records a Hikvision camera keeps in its memory: the maximum ROI and the GigE dynamic ROI.

#include "camera/hikvision/hik_camera_core.h"
#include "camera/hikvision/hik_error_code.h"
#include "camera/hikvision/hik_memory_record.h"
#include "foundation/log.h"

namespace Zelk::Hik {

// The last argument asks for reversed groups on any camera that is not USB. The save runs only
// after a successful write, so the code returned belongs to the first step that failed.
int HikCameraCore::SetMaxROI(int width, int height, int x, int y) {
  if (const int code = Usable("SetMaxROI"); code != 0) return code;
  std::vector<std::uint8_t> record = EncodeMaxRoiRecord(width, height, x, y, !Usb());
  int status = MV_CC_WriteMemory(m_handle, record.data(), static_cast<int64_t>(kMaxRoiAddress),
                                 static_cast<int64_t>(record.size()));
  // The camera keeps its user memory across power cycles only once told to.
  if (status == MV_OK) status = MV_CC_SetCommandValue(m_handle, "UserDataSave");
  return ErrorCode(status);
}

int HikCameraCore::SetDynamicROIMode(int mode) {
  if (const int code = Usable("SetDynamicROIMode"); code != 0) return code;
  // Only the low byte of mode counts: 256 switches the function off, 257 switches it on.
  const int status = MV_CC_SetBoolValue(m_handle, "Function1Enable", (mode & 0xFF) != 0);
  if (status != MV_OK) ZELK_LOG_ERROR("Failed to set Function1Enable");
  return ErrorCode(status);
}

// Needs the dynamic ROI mode switched on beforehand, see SetDynamicROIMode. Grabbing is stopped
// around the changes; when the ROI or the list cannot be written, RestartAfterFailure is called
// before the error is returned. The configuration is stored last, so a call that fails at any step
// leaves the stored values as they were.
int HikCameraCore::SetDynamicROI(const std::vector<short>& lines, int x, int width, int height) {
  if (const int code = Usable("SetDynamicROI"); code != 0) return code;
  if (lines.empty() || lines.size() > kDynamicRoiMaxLines) {
    ZELK_LOG_ERROR("roi_y_list is empty or > {}", kDynamicRoiMaxLines);
    return 500;
  }
  bool enabled = false;
  if (const int status = MV_CC_GetBoolValue(m_handle, "Function1Enable", &enabled); status != MV_OK) {
    ZELK_LOG_ERROR("Failed to get Function1Enable");
    return ErrorCode(status);
  }
  if (!enabled) {
    ZELK_LOG_ERROR("Function1Enable is false!");
    return 500;
  }
  if (const int status = MV_CC_StopGrabbing(m_handle); status != MV_OK) {
    const int code = ErrorCode(status);
    ZELK_LOG_ERROR("Stop grabbing failed, hikerror: 0x{:x}", code);
    return code;
  }
  // The offset goes to 0 first because offset and width together must fit the sensor: on one 4000
  // wide, an old offset of 1000 would limit the new width to 3000. The wanted offset is set once
  // the new width is in place.
  const std::pair<const char*, int> writes[] = {{"OffsetX", 0}, {"Width", width}, {"Height", height}, {"OffsetX", x}};
  int sum = 0;
  for (const auto& [feature, value] : writes) {
    // All four writes are tried even when one fails, and the caller receives the sum of their
    // codes.
    sum += ErrorCode(MV_CC_SetIntValue(m_handle, feature, static_cast<unsigned int>(value)));
  }
  if (sum != 0) {
    ZELK_LOG_ERROR("Failed to set roi when set dynamic roi, roi_width={}, roi_height={}, roi_offsetx={}", width, height,
                   x);
    RestartAfterFailure("SetDynamicROI");
    return sum;
  }
  const std::vector<std::uint8_t> packed = EncodeDynamicRoiLines(lines);
  if (const int status = MV_CC_WriteMemory(m_handle, packed.data(), static_cast<int64_t>(kDynamicRoiAddress),
                                           static_cast<int64_t>(packed.size()));
      status != MV_OK) {
    ZELK_LOG_ERROR("Failed to WriteMemory y_roi_list to register");
    const int code = ErrorCode(status);
    RestartAfterFailure("SetDynamicROI");
    return code;
  }
  if (const int status = MV_CC_StartGrabbing(m_handle); status != MV_OK) {
    const int code = ErrorCode(status);
    ZELK_LOG_ERROR("Start grabbing failed, hikerror: 0x{:x}", code);
    return code;
  }
  // The bytes per frame change with width and height, so the size kept in m_data_size has to be
  // read again after the new ROI is set.
  MVCC_INTVALUE payload;
  if (const int status = ReadInt("PayloadSize", &payload); status != MV_OK) {
    ZELK_LOG_ERROR("Failed PayloadSize!");
    return ErrorCode(status);
  }
  // Taken only after the last camera call, so the mutex is not held while the device answers.
  std::lock_guard<std::mutex> lock(m_config.mutex);
  m_data_size = payload.nCurValue;
  m_config.width = width;
  m_config.height = height;
  m_config.dynamic_roi_width = width;
  m_config.dynamic_roi_height = height;
  m_config.dynamic_roi_offset_x = x;
  m_config.roi_y_list = lines;
  return 0;
}

// Answers from the stored configuration without asking the camera. When the camera is not usable
// the outputs are left untouched.
int HikCameraCore::GetDynamicROI(std::vector<short>* lines, int* x, int* width, int* height) {
  if (const int code = Usable("GetDynamicROI"); code != 0) return code;
  *lines = m_config.roi_y_list;
  *x = m_config.dynamic_roi_offset_x;
  *width = m_config.dynamic_roi_width;
  *height = m_config.dynamic_roi_height;
  return 0;
}

}  // namespace Zelk::Hik
