/*
 * Arms and disarms grabs on a Daheng camera and drives its white balance. The methods set up the
 * record behind m_grab under its mutex; the capture callback then files frames into it until the
 * target count is reached. Capture arms one software-triggered frame through StartGrab and polls
 * for it, while StartGrabbing arms a burst on the hardware line and returns at once, leaving the
 * caller to watch the index lists. A target of 0 disarms. AutoWhiteBalance uses the same record in
 * counting mode, which needs no buffer.
 */
#include "camera/daheng/daheng_camera.h"
#include "camera/daheng/daheng_error.h"
#include "camera/grab_state.h"
#include "foundation/log.h"

namespace Zelk {

void DahengCamera::SetTargetCount(std::uint64_t count) {
  std::lock_guard<std::mutex> lock(m_grab->mutex);
  m_grab->target_count = count;
}

std::size_t DahengCamera::FiledFrames() { return FiledFrameCount(*m_grab); }

int DahengCamera::StartGrab(std::uint8_t* buffer, int count, PixelFormat format, bool hardware) {
  // Both argument checks come before the record is touched, so a bad call leaves an earlier grab
  // as it was.
  if (buffer == nullptr) return 417;
  // A negative count would let frame positions run past any buffer.
  if (count < 0) {
    LogRecord(spdlog::level::err, "StartGrabbing", fmt::format("frame count {} is negative", count));
    return 416;
  }
  {
    std::lock_guard<std::mutex> lock(m_grab->mutex);
    // Filed frames below the target mean a running grab: 7 grabbed and 1 failed of 10 gives 8 < 10
    // and 216. A finished burst (10 < 10) and a disarmed record (0 < 0) both pass.
    if (m_grab->grabbed_indices.size() + m_grab->failed_indices.size() < m_grab->target_count) {
      LogRecord(spdlog::level::info, "StartGrabbing", "camera is still grabbing");
      return 216;
    }
  }
  // The source is set before the record is armed, so a refusal here leaves the old target and
  // lists in place.
  const int code = DahengResult(
      GXSetEnum(m_device, GX_ENUM_TRIGGER_SOURCE, hardware ? GX_TRIGGER_SOURCE_LINE2 : GX_TRIGGER_SOURCE_SOFTWARE));
  if (code != 0) return code;
  std::lock_guard<std::mutex> lock(m_grab->mutex);
  // One lock covers the fields and the lists, so the callback meets either the old grab or the new
  // one. Ten old entries left beside a new target of 5 would read as a finished burst.
  m_grab->frame_start = 0;
  m_grab->destination = buffer;
  m_grab->target_count = static_cast<std::uint64_t>(count);
  m_grab->pixel_format = format;
  // AutoWhiteBalance leaves this flag set; without the reset, frames would be listed but not
  // stored.
  m_grab->counting_only = false;
  ClearFrameIndices(*m_grab);
  return 0;
}

int DahengCamera::Capture(std::uint8_t* buffer, PixelFormat format) {
  if (m_colour && format == PixelFormat_Default) format = PixelFormat_BGR;
  int code = StartGrab(buffer, 1, format, false);
  if (code != 0) return code;
  code = DahengResult(GXSendCommand(m_device, GX_COMMAND_TRIGGER_SOFTWARE));
  if (code != 0) {
    // Left at target 1 with nothing filed, the record would make the next StartGrab answer 216.
    SetTargetCount(0);
    return code;
  }
  // FiledFrames counts failed frames too, so a damaged frame ends the wait at once instead of
  // running into the timeout.
  if (!PollEveryMillisecond([this] { return FiledFrames() >= 1; }, kCaptureTimeout)) {
    SetTargetCount(0);
    return 215;
  }
  std::lock_guard<std::mutex> lock(m_grab->mutex);
  return m_grab->grabbed_indices.size() == 1 ? 0 : 500;
}

int DahengCamera::StartGrabbing(PixelFormat format, std::uint8_t* buffer, int count) {
  // A camera without colour gets the mono format whatever the caller asked for.
  return StartGrab(buffer, count, m_colour ? format : PixelFormat_Mono, true);
}

int DahengCamera::StopGrabbing() {
  // The index lists are kept, so they can still be read after a stop; the next grab clears them.
  SetTargetCount(0);
  return 0;
}

std::vector<int> DahengCamera::GetGrabbedIndices() { return CopyGrabbedIndices(*m_grab); }
std::vector<int> DahengCamera::GetFailedIndices() { return CopyFailedIndices(*m_grab); }

int DahengCamera::CheckColour(const char* function) {
  // A closed camera reports PixelFormat_Default and would get 401 here, so callers test IsOpen
  // first to answer 203.
  if (GetCameraPixelFormat() == PixelFormat_BGR) return 0;
  LogRecord(spdlog::level::err, function, "This function only support color camera!");
  return 401;
}

int DahengCamera::AutoWhiteBalance(int times) {
  if (!IsValid()) return 200;
  if (!IsOpen()) return 203;
  int result = CheckColour(__func__);
  if (result != 0) return result;
  result = DahengResult(GXSetEnum(m_device, GX_ENUM_TRIGGER_SOURCE, GX_TRIGGER_SOURCE_SOFTWARE));
  if (result == 0)
    result = DahengResult(GXSetEnum(m_device, GX_ENUM_BALANCE_WHITE_AUTO, GX_BALANCE_WHITE_AUTO_CONTINUOUS));
  if (result != 0) return result;
  {
    std::lock_guard<std::mutex> lock(m_grab->mutex);
    ClearFrameIndices(*m_grab);
    // A negative count becomes a target of 0 and the loop below does not run.
    m_grab->target_count = times < 0 ? 0 : static_cast<std::uint64_t>(times);
    m_grab->counting_only = true;
  }
  for (int i = 1; i <= times; ++i) {
    result = DahengResult(GXSetEnum(m_device, GX_ENUM_TRIGGER_MODE, GX_TRIGGER_MODE_ON));
    if (result == 0) result = DahengResult(GXSendCommand(m_device, GX_COMMAND_TRIGGER_SOFTWARE));
    if (result != 0) break;
    // Each frame is waited for as long as a capture waits: a camera that stops sending must not hold
    // the caller for ever.
    const bool arrived = PollEveryMillisecond(
        [this, i] {
          std::lock_guard<std::mutex> lock(m_grab->mutex);
          // Triggers go out one at a time: trigger 3 is sent once two frames are listed, then the
          // wait is for a third. A failed entry ends the wait early.
          return static_cast<int>(m_grab->grabbed_indices.size()) >= i || !m_grab->failed_indices.empty();
        },
        kCaptureTimeout);
    const std::vector<int> failed = CopyFailedIndices(*m_grab);
    if (!failed.empty() || !arrived) {
      ZELK_LOG_ERROR("Failed auto white balance, wb_times={}, success={}, failed={} imgs", times,
                     CopyGrabbedIndices(*m_grab).size(), failed.size());
      if (!arrived) SetTargetCount(0);
      result = arrived ? 500 : 215;
      break;
    }
  }
  // The breaks above land here too, so the continuous mode is switched off after a failed run as
  // well.
  GXSetEnum(m_device, GX_ENUM_BALANCE_WHITE_AUTO, GX_BALANCE_WHITE_AUTO_OFF);
  if (result != 0) ZELK_LOG_ERROR("Failed set balance white auto offf");
  return result;
}

int DahengCamera::OpenAutoWhiteBalance(const CameraRoi& roi, const bool&) {
  if (!IsOpen()) return 203;
  const int colour = CheckColour(__func__);
  if (colour != 0) return colour;
  int code = DahengResult(GXSetEnum(m_device, GX_ENUM_BALANCE_WHITE_AUTO, GX_BALANCE_WHITE_AUTO_CONTINUOUS));
  if (code != 0) return code;
  // The fitted region, not the one asked for, is what gets written and logged.
  const CameraRoi r = AdjustRoi(roi);
  // The offsets go to 0 first, so that any size within the sensor can be set.
  code = DahengResult(GXSetInt(m_device, GX_INT_AWBROI_OFFSETX, 0));
  // Each write runs only if the ones before it succeeded, so the first failure is the code
  // returned.
  if (code == 0) code = DahengResult(GXSetInt(m_device, GX_INT_AWBROI_OFFSETY, 0));
  if (code == 0) code = DahengResult(GXSetInt(m_device, GX_INT_AWBROI_WIDTH, r.width));
  if (code == 0) code = DahengResult(GXSetInt(m_device, GX_INT_AWBROI_HEIGHT, r.height));
  if (code == 0) code = DahengResult(GXSetInt(m_device, GX_INT_AWBROI_OFFSETX, r.x));
  if (code == 0) code = DahengResult(GXSetInt(m_device, GX_INT_AWBROI_OFFSETY, r.y));
  if (code != 0) return code;
  ZELK_LOG_INFO("Set AutoFunctionAOI xywh = ({}, {}, {}, {})", r.x, r.y, r.width, r.height);
  return 0;
}

int DahengCamera::CloseAutoWhiteBalance() {
  if (!IsOpen()) return 203;
  const int colour = CheckColour(__func__);
  if (colour != 0) return colour;
  return DahengResult(GXSetEnum(m_device, GX_ENUM_BALANCE_WHITE_AUTO, GX_BALANCE_WHITE_AUTO_OFF));
}

}  // namespace Zelk
