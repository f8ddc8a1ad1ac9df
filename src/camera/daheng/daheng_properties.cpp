/*
 * Reads and writes a Daheng camera's settings through the GX library, with DahengResult turning
 * library statuses into the program's codes. Most methods test IsOpen first and answer 203 for a
 * closed camera. m_exposure and m_gain hold the last known values: the setters compare against
 * them to spare a device write, and the getters refresh them. For regions, ReadRegion and
 * WriteRegion do the device traffic, SetROI wraps them in a stop, a rollback and a restart, and
 * AdjustRoi and CheckRoi apply the region rules to what GetRoiRange reports. Controls this class
 * does not drive answer fixed values.
 */
#include <cmath>

#include "camera/daheng/daheng_camera.h"
#include "camera/daheng/daheng_error.h"
#include "camera/exposure_rules.h"
#include "camera/roi_rules.h"
#include "foundation/log.h"

namespace Zelk {

bool DahengCamera::IsPhysicallyConnected() {
  double exposure = 0.0;
  // The exposure time is read as a probe: its value is dropped, and a successful read proves the
  // camera still answers.
  return IsOpen() && GXGetFloat(m_device, GX_FLOAT_EXPOSURE_TIME, &exposure) == GX_STATUS_SUCCESS;
}

PixelFormat DahengCamera::GetCameraPixelFormat() {
  // The default format stands for "not open", which CheckColour then treats as not colour.
  if (!IsOpen()) return PixelFormat_Default;
  return m_colour ? PixelFormat_BGR : PixelFormat_Mono;
}

namespace {

int ReadInt(GX_DEV_HANDLE device, GX_FEATURE_ID feature, int* value) {
  // The library writes 64 bits, so the value lands in a local first; on failure *value keeps what
  // it had.
  std::int64_t read = 0;
  const int code = DahengResult(GXGetInt(device, feature, &read));
  if (code == 0) *value = static_cast<int>(read);
  return code;
}

}  // namespace

int DahengCamera::GetWidth(int* width) { return IsOpen() ? ReadInt(m_device, GX_INT_WIDTH, width) : 203; }
int DahengCamera::GetHeight(int* height) { return IsOpen() ? ReadInt(m_device, GX_INT_HEIGHT, height) : 203; }
int DahengCamera::GetWidthMax(int* width) { return IsOpen() ? ReadInt(m_device, GX_INT_WIDTH_MAX, width) : 203; }
int DahengCamera::GetHeightMax(int* height) { return IsOpen() ? ReadInt(m_device, GX_INT_HEIGHT_MAX, height) : 203; }

int DahengCamera::SetExposureTime(float us) {
  // This comes before the IsOpen test, so repeating the kept value answers 0 even on a closed
  // camera. Near 3000 neighbouring floats are about 0.00024 apart, far more than the tolerance, so
  // in the exposure range just an equal value matches.
  if (IsAlreadySet(m_exposure, us)) {
    ZELK_LOG_DEBUG("Exposure time is already set");
    return 0;
  }
  if (!IsOpen()) return 203;
  const int code = DahengResult(GXSetFloat(m_device, GX_FLOAT_EXPOSURE_TIME, us));
  // Kept only once the camera has accepted it; otherwise a retry after a refusal would be taken as
  // already set.
  if (code == 0) m_exposure = us;
  return code;
}

int DahengCamera::GetExposureTime(float* us) {
  if (!IsOpen()) return 203;
  double value = 0.0;
  const int code = DahengResult(GXGetFloat(m_device, GX_FLOAT_EXPOSURE_TIME, &value));
  if (code != 0) return code;
  // Continuous auto exposure may have moved the time, so the reading replaces the kept value and
  // the next SetExposureTime compares against it.
  m_exposure = static_cast<float>(value);
  *us = m_exposure;
  return 0;
}

int DahengCamera::GetExposureTimeRange(FloatRange* range) {
  if (!IsOpen()) return 203;
  GX_FLOAT_RANGE read{};
  const int code = DahengResult(GXGetFloatRange(m_device, GX_FLOAT_EXPOSURE_TIME, &read));
  if (code != 0) return code;
  range->min = static_cast<float>(read.dMin);
  range->max = static_cast<float>(read.dMax);
  // A camera range of 20 to 1000000 is reported as 3000 to 100000. Only the report is narrowed:
  // SetExposureTime passes its value on as given.
  LimitExposureRange(range);
  return 0;
}

int DahengCamera::OpenAutoExposureTime() {
  return IsOpen() ? DahengResult(GXSetEnum(m_device, GX_ENUM_EXPOSURE_AUTO, GX_EXPOSURE_AUTO_CONTINUOUS)) : 203;
}

int DahengCamera::CloseAutoExposureTime() {
  return IsOpen() ? DahengResult(GXSetEnum(m_device, GX_ENUM_EXPOSURE_AUTO, GX_EXPOSURE_AUTO_OFF)) : 203;
}

bool DahengCamera::IsCameraRemoved() { return !IsOpen(); }

int DahengCamera::SetBandwidth(float fraction) {
  // Written so that a NaN fails too.
  if (!(fraction >= 0.3f && fraction <= 1.0f)) return 400;
  if (!IsOpen()) return 203;
  GX_INT_RANGE range{};
  const int code = DahengResult(GXGetIntRange(m_device, GX_INT_DEVICE_LINK_THROUGHPUT_LIMIT, &range));
  if (code != 0) return code;
  // An increment of 0 would divide by zero below, so the step is at least 1.
  const float step = static_cast<float>(std::max<std::int64_t>(range.nInc, 1));
  // Rounds down to a whole number of steps. With a maximum of 1000, a step of 64 and a fraction of
  // 0.5, 500 / 64 = 7.8 becomes 7 steps, and 448 is written.
  const float steps = std::trunc(fraction * static_cast<float>(range.nMax) / step);
  return DahengResult(GXSetInt(m_device, GX_INT_DEVICE_LINK_THROUGHPUT_LIMIT, static_cast<std::int64_t>(steps * step)));
}

int DahengCamera::GetBandwidth(float* fraction) {
  if (!IsOpen()) return 203;
  std::int64_t limit = 0;
  GX_INT_RANGE range{};
  int code = DahengResult(GXGetInt(m_device, GX_INT_DEVICE_LINK_THROUGHPUT_LIMIT, &limit));
  if (code == 0) code = DahengResult(GXGetIntRange(m_device, GX_INT_DEVICE_LINK_THROUGHPUT_LIMIT, &range));
  if (code != 0) return code;
  // The share is the limit over this maximum, so a maximum of 0 has no answer.
  if (range.nMax <= 0) return 500;
  *fraction = static_cast<float>(limit) / static_cast<float>(range.nMax);
  return 0;
}

int DahengCamera::GetModelName(std::string* name) {
  // The name comes from the object, not the camera, so a closed camera can still answer.
  if (!IsValid()) return 200;
  *name = m_model_name;
  return 0;
}

int DahengCamera::GetGain(float* gain) {
  if (!IsOpen()) return 203;
  double value = 0.0;
  const int code = DahengResult(GXGetFloat(m_device, GX_FLOAT_GAIN, &value));
  if (code != 0) return code;
  // As with exposure, a reading refreshes the value that SetGain compares against.
  m_gain = static_cast<float>(value);
  *gain = m_gain;
  return 0;
}

int DahengCamera::SetGain(float gain) {
  // Answers before the IsOpen test, like SetExposureTime.
  if (IsAlreadySet(m_gain, gain)) {
    ZELK_LOG_DEBUG("Gain is already set");
    return 0;
  }
  if (!IsOpen()) return 203;
  const int code = DahengResult(GXSetFloat(m_device, GX_FLOAT_GAIN, gain));
  if (code == 0) m_gain = gain;
  return code;
}

int DahengCamera::GetGainRange(FloatRange* range) {
  if (!IsOpen()) return 203;
  GX_FLOAT_RANGE read{};
  const int code = DahengResult(GXGetFloatRange(m_device, GX_FLOAT_GAIN, &read));
  if (code != 0) return code;
  range->min = static_cast<float>(read.dMin);
  range->max = static_cast<float>(read.dMax);
  return 0;
}

// Gamma is not sent to the camera. The getter answers 0 without writing its argument, so a caller
// has to initialise it; the range query answers 401.
int DahengCamera::GetGamma(float*) { return 0; }
int DahengCamera::SetGamma(float) { return 0; }
int DahengCamera::GetGammaRange(FloatRange*) { return 401; }

int DahengCamera::SetBalanceRatio(CameraBalanceSelector channel, float ratio) {
  if (!IsValid()) return 200;
  if (!IsOpen()) return 203;
  int code = CheckColour(__func__);
  // The selector decides which channel the ratio feature refers to, so it is written first. The
  // channel is handed over as it is, so the values of CameraBalanceSelector must be those the
  // library expects.
  if (code == 0) code = DahengResult(GXSetEnum(m_device, GX_ENUM_BALANCE_RATIO_SELECTOR, channel));
  if (code == 0) code = DahengResult(GXSetFloat(m_device, GX_FLOAT_BALANCE_RATIO, ratio));
  return code;
}

int DahengCamera::GetBalanceRatio(CameraBalanceSelector channel, float* ratio) {
  if (!IsValid()) return 200;
  if (!IsOpen()) return 203;
  int code = CheckColour(__func__);
  // Even a read moves the camera's selector, so no call for another channel may come between this
  // line and the read of the ratio.
  if (code == 0) code = DahengResult(GXSetEnum(m_device, GX_ENUM_BALANCE_RATIO_SELECTOR, channel));
  double value = 0.0;
  if (code == 0) code = DahengResult(GXGetFloat(m_device, GX_FLOAT_BALANCE_RATIO, &value));
  if (code == 0) *ratio = static_cast<float>(value);
  return code;
}

int DahengCamera::GetBalanceRange(CameraBalanceSelector channel, FloatRange* range) {
  if (!IsValid()) return 200;
  if (!IsOpen()) return 203;
  int code = CheckColour(__func__);
  if (code == 0) code = DahengResult(GXSetEnum(m_device, GX_ENUM_BALANCE_RATIO_SELECTOR, channel));
  GX_FLOAT_RANGE read{};
  double value = 0.0;
  if (code == 0) code = DahengResult(GXGetFloatRange(m_device, GX_FLOAT_BALANCE_RATIO, &read));
  if (code == 0) code = DahengResult(GXGetFloat(m_device, GX_FLOAT_BALANCE_RATIO, &value));
  // The range is filled only after all the reads have succeeded, so a failure leaves the caller's
  // values alone.
  if (code != 0) return code;
  range->value = static_cast<float>(value);
  range->min = static_cast<float>(read.dMin);
  range->max = static_cast<float>(read.dMax);
  return 0;
}

bool DahengCamera::CheckSupportFrameTriggerWait() { return m_frame_trigger_wait; }
// The delay is accepted and dropped, and the getter leaves its argument unwritten.
int DahengCamera::SetTriggerDelay(float) { return 0; }
int DahengCamera::GetTriggerDelay(float*) { return 0; }

int DahengCamera::ReadRegion(Region* region) {
  // Reads straight into the argument, so a failure can leave it partly filled; both callers drop
  // it on a non-zero code.
  int code = DahengResult(GXGetInt(m_device, GX_INT_OFFSET_X, &region->offset_x));
  if (code == 0) code = DahengResult(GXGetInt(m_device, GX_INT_OFFSET_Y, &region->offset_y));
  if (code == 0) code = DahengResult(GXGetInt(m_device, GX_INT_WIDTH, &region->width));
  if (code == 0) code = DahengResult(GXGetInt(m_device, GX_INT_HEIGHT, &region->height));
  return code;
}

int DahengCamera::WriteRegion(const Region& region) {
  // The offsets go to 0 first because size and offset together must fit the sensor. On a sensor
  // 2000 wide, going from width 1000 at x 1000 to width 2000 at x 0 would be refused if the width
  // were written first.
  int code = DahengResult(GXSetInt(m_device, GX_INT_OFFSET_X, 0));
  if (code == 0) code = DahengResult(GXSetInt(m_device, GX_INT_OFFSET_Y, 0));
  if (code == 0) code = DahengResult(GXSetInt(m_device, GX_INT_WIDTH, region.width));
  if (code == 0) code = DahengResult(GXSetInt(m_device, GX_INT_HEIGHT, region.height));
  if (code == 0) code = DahengResult(GXSetInt(m_device, GX_INT_OFFSET_X, region.offset_x));
  if (code == 0) code = DahengResult(GXSetInt(m_device, GX_INT_OFFSET_Y, region.offset_y));
  return code;
}

int DahengCamera::SetROI(int width, int height, int x, int y) {
  std::int64_t width_max = 0;
  std::int64_t height_max = 0;
  int code = DahengResult(GXGetInt(m_device, GX_INT_WIDTH_MAX, &width_max));
  if (code == 0) code = DahengResult(GXGetInt(m_device, GX_INT_HEIGHT_MAX, &height_max));
  if (code != 0) return code;
  // The sums are taken in 64 bits so that large arguments cannot overflow an int. On a sensor 2048
  // wide, 1920 + 128 passes and 1921 + 128 answers 400.
  if (std::int64_t{width} + x > width_max || std::int64_t{height} + y > height_max) return 400;
  Region before;
  // The present region is saved before acquisition stops, so a failed read returns with the camera
  // still running.
  code = ReadRegion(&before);
  if (code == 0) code = DahengResult(GXSendCommand(m_device, GX_COMMAND_ACQUISITION_STOP));
  if (code != 0) return code;
  // Region takes the offsets first, unlike this method's own argument order.
  code = WriteRegion(Region{x, y, width, height});
  if (code != 0) {
    // A refused region leaves the camera as it was and acquiring again, so that its frames keep the
    // size the caller's buffers were made for and frames keep coming.
    WriteRegion(before);
    GXSendCommand(m_device, GX_COMMAND_ACQUISITION_START);
    // The caller gets the code of the refused write; the outcome of the rollback does not replace
    // it.
    return code;
  }
  return DahengResult(GXSendCommand(m_device, GX_COMMAND_ACQUISITION_START));
}

int DahengCamera::GetROI(int* width, int* height, int* x, int* y) {
  Region region;
  // Reading into a local means the outputs are written together or not at all.
  const int code = ReadRegion(&region);
  if (code != 0) return code;
  *width = static_cast<int>(region.width);
  *height = static_cast<int>(region.height);
  *x = static_cast<int>(region.offset_x);
  *y = static_cast<int>(region.offset_y);
  return 0;
}

ROIRange DahengCamera::GetRoiRange() {
  // Without a camera to ask, the range keeps steps of 1: the region rules divide by them.
  if (!IsOpen()) return ROIRange{};
  GX_INT_RANGE offset_x{}, offset_y{}, width{}, height{};
  std::int64_t width_max = 0;
  std::int64_t height_max = 0;
  int code = DahengResult(GXGetIntRange(m_device, GX_INT_OFFSET_X, &offset_x));
  if (code == 0) code = DahengResult(GXGetIntRange(m_device, GX_INT_OFFSET_Y, &offset_y));
  if (code == 0) code = DahengResult(GXGetIntRange(m_device, GX_INT_WIDTH, &width));
  if (code == 0) code = DahengResult(GXGetIntRange(m_device, GX_INT_HEIGHT, &height));
  if (code == 0) code = DahengResult(GXGetInt(m_device, GX_INT_WIDTH_MAX, &width_max));
  if (code == 0) code = DahengResult(GXGetInt(m_device, GX_INT_HEIGHT_MAX, &height_max));
  // One failed read discards the whole range, since a step left at 0 would break the same
  // divisions.
  if (code != 0) return ROIRange{};
  ROIRange range;
  range.offset_x_step = static_cast<int>(offset_x.nInc);
  range.offset_y_step = static_cast<int>(offset_y.nInc);
  range.width_step = static_cast<int>(width.nInc);
  range.height_step = static_cast<int>(height.nInc);
  range.width_min = static_cast<int>(width.nMin);
  range.height_min = static_cast<int>(height.nMin);
  // The largest size comes from the sensor maximum rather than width.nMax, which can shrink with
  // the offset now set.
  range.width_max = static_cast<int>(width_max);
  range.height_max = static_cast<int>(height_max);
  return range;
}

CameraRoi DahengCamera::AdjustRoi(CameraRoi roi) {
  CameraRoi adjusted;
  // The range is read from the camera on each call, so the fit follows its present limits.
  AdjustRoiToRange(GetRoiRange(), roi, &adjusted);
  return adjusted;
}

bool DahengCamera::CheckRoi(CameraRoi roi) { return RoiFitsRange(GetRoiRange(), roi); }
// These answer without touching the camera; the frame rate argument is left unwritten.
int DahengCamera::GetResultingFrameRate(float*) { return 0; }
int DahengCamera::SetBurstFrameCount(int) { return 0; }
bool DahengCamera::IsMaxFusionSupported() { return false; }

}  // namespace Zelk
