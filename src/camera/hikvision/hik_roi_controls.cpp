// Region of interest of a Hikvision camera, measured inside the maximum ROI it keeps in its memory.

#include "camera/hikvision/hik_camera_core.h"
#include "camera/hikvision/hik_error_code.h"
#include "camera/roi_rules.h"
#include "foundation/log.h"

namespace Zelk::Hik {
namespace {

// Both offsets must be known before coordinates are translated. The marker for unknown is -1,
// because 0 is a real offset.
bool HoldsOffsets(const MaxRoi& roi) { return roi.offset_x != -1 && roi.offset_y != -1; }

}  // namespace

// Runs all six writes even after one has failed and returns the first failing status, or MV_OK. A
// failure can therefore leave part of the new region in the camera. The coordinates are the
// sensor's own; SetROI has already added the maximum ROI's offsets.
int HikCameraCore::WriteRegion(int width, int height, int x, int y) {
  // The offsets go to 0 first, so the new size fits whatever the old offsets were.
  const std::pair<const char*, int> writes[] = {{"OffsetX", 0},     {"OffsetY", 0}, {"Width", width},
                                                {"Height", height}, {"OffsetX", x}, {"OffsetY", y}};
  int first_failure = MV_OK;
  for (const auto& [feature, value] : writes) {
    const int status = MV_CC_SetIntValue(m_handle, feature, static_cast<unsigned int>(value));
    if (first_failure == MV_OK) first_failure = status;
  }
  return first_failure;
}

// Failed reads keep the default entry, so no step is ever 0.
ROIRange HikCameraCore::GetSensorRoiRange() {
  ROIRange range;
  MVCC_INTVALUE width, height, offset_x, offset_y, height_max, width_max;
  const bool width_read = ReadInt("Width", &width) == MV_OK;
  const bool height_read = ReadInt("Height", &height) == MV_OK;
  if (ReadInt("OffsetX", &offset_x) == MV_OK && offset_x.nInc > 0)
    range.offset_x_step = static_cast<int>(offset_x.nInc);
  if (ReadInt("OffsetY", &offset_y) == MV_OK && offset_y.nInc > 0)
    range.offset_y_step = static_cast<int>(offset_y.nInc);
  if (width_read && width.nInc > 0) range.width_step = static_cast<int>(width.nInc);
  if (height_read && height.nInc > 0) range.height_step = static_cast<int>(height.nInc);
  if (width_read) range.width_min = static_cast<int>(width.nMin);
  if (height_read) range.height_min = static_cast<int>(height.nMin);
  // The upper limits are the current values of the separate maximum features, not the nMax of
  // Width and Height.
  if (ReadInt("HeightMax", &height_max) == MV_OK) range.height_max = static_cast<int>(height_max.nCurValue);
  if (ReadInt("WidthMax", &width_max) == MV_OK) range.width_max = static_cast<int>(width_max.nCurValue);
  return range;
}

// The stored maximum ROI replaces the sensor's limits only when both its sides are known, so the
// two are never mixed. Steps and minimums stay the sensor's.
ROIRange HikCameraCore::GetRoiRange() {
  ROIRange range = GetSensorRoiRange();
  if (m_config.max_roi.width != -1 && m_config.max_roi.height != -1) {
    range.width_max = m_config.max_roi.width;
    range.height_max = m_config.max_roi.height;
  }
  return range;
}

// Reads the range afresh from the camera on each call, so the result follows its current limits.
// Nothing is written to the camera.
CameraRoi HikCameraCore::AdjustRoi(const CameraRoi& roi) {
  CameraRoi adjusted;
  AdjustRoiToRange(GetRoiRange(), roi, &adjusted);
  return adjusted;
}

bool HikCameraCore::CheckRoi(const CameraRoi& roi) { return RoiFitsRange(GetRoiRange(), roi); }

// Takes x and y relative to the maximum ROI. The order matters: grabbing stops, the region is
// written, grabbing starts, and only then are the payload size and the new dimensions stored for
// the frame thread. The region is written as given, so callers who need it fitted use AdjustRoi or
// CheckRoi beforehand.
int HikCameraCore::SetROI(int width, int height, int x, int y) {
  if (const int code = Usable("SetROI"); code != 0) return code;
  if (const int status = MV_CC_StopGrabbing(m_handle); status != MV_OK) {
    ZELK_LOG_ERROR("Stop grabbing failed, hikerror: 0x{:x}", static_cast<unsigned int>(status));
    return ErrorCode(status);
  }
  // With a maximum ROI at (120, 60), a request for (16, 8) is written as (136, 68).
  if (HoldsOffsets(m_config.max_roi)) {
    x += m_config.max_roi.offset_x;
    y += m_config.max_roi.offset_y;
  }
  if (const int status = WriteRegion(width, height, x, y); status != MV_OK) {
    ZELK_LOG_ERROR("Error: HikCamera Set _ROI ");
    // Taken before the restart, so the caller learns why the region failed and not how the restart
    // went.
    const int code = ErrorCode(status);
    RestartAfterFailure("SetROI");
    return code;
  }
  if (const int status = MV_CC_StartGrabbing(m_handle); status != MV_OK) {
    ZELK_LOG_ERROR("Start grabbing failed, hikerror: 0x{:x}", static_cast<unsigned int>(status));
    return ErrorCode(status);
  }
  // Read after the change because the bytes per frame depend on the region. PollOnce enlarges its
  // receive buffer when this size has outgrown it.
  MVCC_INTVALUE payload;
  if (const int status = ReadInt("PayloadSize", &payload); status != MV_OK) {
    ZELK_LOG_ERROR("Failed PayloadSize!");
    return ErrorCode(status);
  }
  // The three values change under one lock, so the frame thread cannot pair a new width with an
  // old height.
  std::lock_guard<std::mutex> lock(m_config.mutex);
  m_data_size = payload.nCurValue;
  m_config.width = width;
  m_config.height = height;
  return 0;
}

// The inverse of SetROI: sensor offsets are turned back into ones relative to the maximum ROI, so
// 136 with a maximum offset of 120 gives 16. The outputs are written only if all four reads
// succeed.
int HikCameraCore::GetROI(int* width, int* height, int* x, int* y) {
  if (const int code = Usable("GetROI"); code != 0) return code;
  MVCC_INTVALUE values[4];
  const char* const names[4] = {"Width", "Height", "OffsetX", "OffsetY"};
  int first_failure = MV_OK;
  for (int i = 0; i < 4; ++i) {
    const int status = ReadInt(names[i], &values[i]);
    if (first_failure == MV_OK) first_failure = status;
  }
  if (first_failure != MV_OK) {
    ZELK_LOG_ERROR("Get _ROI error");
    return ErrorCode(first_failure);
  }
  const bool relative = HoldsOffsets(m_config.max_roi);
  *width = static_cast<int>(values[0].nCurValue);
  *height = static_cast<int>(values[1].nCurValue);
  *x = static_cast<int>(values[2].nCurValue) - (relative ? m_config.max_roi.offset_x : 0);
  *y = static_cast<int>(values[3].nCurValue) - (relative ? m_config.max_roi.offset_y : 0);
  return 0;
}

// Returns the stored offsets untranslated, the same amounts SetROI adds. If any of the four parts
// is unknown, the current region stands in for the whole.
int HikCameraCore::GetMaxROI(int* width, int* height, int* x, int* y) {
  if (const int code = Usable("GetMaxROI"); code != 0) return code;
  const MaxRoi& max = m_config.max_roi;
  if (max.width == -1 || max.height == -1 || max.offset_x == -1 || max.offset_y == -1) {
    return GetROI(width, height, x, y);
  }
  *width = max.width;
  *height = max.height;
  *x = max.offset_x;
  *y = max.offset_y;
  return 0;
}

}  // namespace Zelk::Hik
