// Capture and grabbing of a Hikvision camera: arming and disarming the frame thread.

#include "camera/grab_state.h"
#include "camera/hikvision/hik_camera_core.h"
#include "camera/hikvision/hik_error_code.h"
#include "foundation/log.h"

namespace Zelk::Hik {
namespace {

// "TriggerSource" entries: the hardware input line 0, and software triggers.
constexpr unsigned int kLine0Source = 0;
constexpr unsigned int kSoftwareSource = 7;

}  // namespace

// The mode is stored last, so a thread that sees the grab armed also sees the destination, format
// and count that belong to it.
void HikCameraCore::Arm(std::uint8_t* destination, PixelFormat format, int count, TriggerMode mode) {
  m_destination = destination;
  m_config.pixel_format = format;
  ClearFrameIndices(m_config);
  m_frame_count = count;
  ++m_grab_generation;
  m_trigger_mode = mode;
}

// Takes the grab-state mutex itself, which is not recursive: code that already holds it, like the
// end of Capture, sets the mode directly.
void HikCameraCore::Disarm() {
  std::lock_guard<std::mutex> lock(m_config.mutex);
  m_trigger_mode = TriggerMode_Idle;
}

std::vector<int> HikCameraCore::GetGrabbedIndices() { return CopyGrabbedIndices(m_config); }

std::vector<int> HikCameraCore::GetFailedIndices() { return CopyFailedIndices(m_config); }

// Arms a grab of one frame, fires a software trigger and waits for the frame thread to set the
// mode back to idle. The thread does the receiving and storing; this call only watches the mode
// and then reads the failed indices.
int HikCameraCore::Capture(std::uint8_t* buffer, PixelFormat format) {
  const bool usb = Usb();
  const int code = Usable("Capture", usb ? "Failed Capture, cause camera is not-valid!" : "",
                          usb ? "Failed Capture, cause device is not open!" : "");
  if (code != 0) return code;
  if (buffer == nullptr) return 417;
  // A colour camera resolves Default to BGR and a mono GigE camera to Mono; on a mono USB camera
  // Default is passed on as it is.
  if (format == PixelFormat_Default) {
    if (Colour()) {
      format = PixelFormat_BGR;
    } else if (!usb) {
      format = PixelFormat_Mono;
    }
  }
  if (const int status = MV_CC_SetEnumValue(m_handle, "TriggerSource", kSoftwareSource); status != MV_OK) {
    if (usb) ZELK_LOG_ERROR("Failed Set TriggerSource as SOURCE_SOFTWARE!");
    return ErrorCode(status);
  }
  {
    // Armed before the trigger is sent, so the frame cannot arrive while no grab is waiting for
    // it. The lock ends here because the frame thread needs it to file the frame.
    std::lock_guard<std::mutex> lock(m_config.mutex);
    Arm(buffer, format, 1, TriggerMode_Single);
  }
  if (const int status = MV_CC_SetCommandValue(m_handle, "TriggerSoftware"); status != MV_OK) {
    Disarm();
    ZELK_LOG_ERROR("Failed command TriggerSoftware!");
    return ErrorCode(status);
  }
  const bool arrived = PollEveryMillisecond([this] { return m_trigger_mode == TriggerMode_Idle; }, kCaptureTimeout);
  std::lock_guard<std::mutex> lock(m_config.mutex);
  // Looked at before the timeout, so a frame that came but failed gives 500 on USB or 209 on GigE,
  // not 215.
  if (!m_config.failed_indices.empty()) {
    m_trigger_mode = TriggerMode_Idle;
    ZELK_LOG_ERROR("{}", usb ? "failed capture one image!" : "failed capture one image");
    return usb ? 500 : 209;
  }
  // Nothing more is written into the caller's buffer once this returns.
  m_trigger_mode = TriggerMode_Idle;
  ClearFrameIndices(m_config);
  if (!arrived) {
    ZELK_LOG_ERROR("Failed to capture2d, timeout!");
    return 215;
  }
  return 0;
}

int HikCameraCore::StartGrabbing(PixelFormat format, std::uint8_t* buffer, int count) {
  const bool gige = !Usb();
  const int code = Usable("StartGrabbing", gige ? "Failed StartGrabbing HikCameraGigE, cause camera is not-valid!" : "",
                          gige ? "Failed StartGrabbing HikCameraGigE, cause device is not open!" : "");
  if (code != 0) return code;
  if (buffer == nullptr) {
    if (gige) ZELK_LOG_ERROR("buffer is null!");
    return 417;
  }
  if (const int status = MV_CC_SetEnumValue(m_handle, "TriggerSource", kLine0Source); status != MV_OK) {
    ZELK_LOG_ERROR("Failed set TriggerSource!");
    return ErrorCode(status);
  }
  if (IsCameraRemoved()) {
    ZELK_LOG_ERROR("Camera is removed!");
    return 204;
  }
  if (const int status = MV_CC_SetEnumValueByString(m_handle, "LineSelector", "Line2"); status != MV_OK) {
    ZELK_LOG_ERROR("Failed set LineSelector!");
    return ErrorCode(status);
  }
  // Acts on Line2, selected just above.
  if (const int status = MV_CC_SetBoolValue(m_handle, "StrobeEnable", true); status != MV_OK) {
    ZELK_LOG_ERROR("Failed set StrobeEnable!");
    return ErrorCode(status);
  }
  // The frame start stays: it holds the counter after the last grab, and the thread re-bases it on
  // the first frame only when it lies too high.
  std::lock_guard<std::mutex> lock(m_config.mutex);
  Arm(buffer, format, count, TriggerMode_Burst);
  return 0;
}

// Ends a grab whether or not all its frames came, and reports on those that were filed.
int HikCameraCore::StopGrabbing() {
  if (const int code = Usable("StopGrabbing"); code != 0) return code;
  // Set before the mutex is taken, so the frame thread can see the grab is over without waiting
  // for this call to get the lock.
  m_trigger_mode = TriggerMode_Idle;
  std::lock_guard<std::mutex> lock(m_config.mutex);
  {
    // Lets a wait for a frame end, so no frame fetched before the queue is cleared is filed later.
    std::lock_guard<std::mutex> poll(m_poll_mutex);
    MV_CC_ClearImageBuffer(m_handle);
  }
  MV_CC_SetEnumValue(m_handle, "TriggerSource", kSoftwareSource);
  if (const int status = MV_CC_SetEnumValueByString(m_handle, "LineSelector", "Line2"); status != MV_OK) {
    ZELK_LOG_ERROR("Failed set LineSelector!");
    return ErrorCode(status);
  }
  if (const int status = MV_CC_SetBoolValue(m_handle, "StrobeEnable", false); status != MV_OK) {
    ZELK_LOG_ERROR("Failed set StrobeEnable!");
    return ErrorCode(status);
  }
  const int filed = static_cast<int>(m_config.grabbed_indices.size() + m_config.failed_indices.size());
  // The whole count is added, not just the missing frames: with 10 asked for, 7 filed and a start
  // of 100, the start becomes 110. Grabs of one or two frames leave it alone.
  if (m_frame_count > 2 && filed < m_frame_count) {
    // The camera's counter ran on for the frames that never came.
    m_config.frame_start += m_frame_count;
    ZELK_LOG_WARN("to fix last frame jump, frame_start update to {}", m_config.frame_start);
  }
  // Only failed frames give 207. Frames that never came do not, so 7 filed of 10 with none failed
  // still gives 0.
  return m_config.failed_indices.empty() ? 0 : 207;
}

// Switches the camera's own white balance on, feeds it `times` software-triggered frames one after
// the other, and switches it off again. Colour cameras only; others get 401.
int HikCameraCore::AutoWhiteBalance(int times) {
  if (const int code = Usable("AutoWhiteBalance"); code != 0) return code;
  if (!Colour()) {
    ZELK_LOG_ERROR("{}", Usb() ? "This function only support color camera!"
                               : "Failed AutoWhiteBalance, only support color camera!");
    return 401;
  }
  if (const int status = MV_CC_SetEnumValue(m_handle, "TriggerSource", kSoftwareSource); status != MV_OK) {
    ZELK_LOG_ERROR("{}", Usb() ? "Failed Set TriggerMode OFF!" : "Failed Set TriggerSource as software!");
    return ErrorCode(status);
  }
  if (const int status = MV_CC_SetBalanceWhiteAuto(m_handle, 1); status != MV_OK) {
    ZELK_LOG_ERROR("AutoWhiteBalance: Failed Set BalanceWhiteContinuous");
    return ErrorCode(status);
  }
  {
    std::lock_guard<std::mutex> lock(m_config.mutex);
    // No destination is given, since only the number of filed frames matters here; the pixel
    // format stays that of the last grab.
    Arm(nullptr, m_config.pixel_format, times, TriggerMode_Count);
  }
  int result = 0;
  // Each trigger waits for its own frame before the next is sent. With `times` at 0 or below
  // nothing is triggered and the result stays 0.
  for (int i = 1; i <= times && result == 0; ++i) {
    if (const int status = MV_CC_SetCommandValue(m_handle, "TriggerSoftware"); status != MV_OK) {
      ZELK_LOG_ERROR("Failed command TriggerSoftware [{}/{}]!", i, times);
      result = ErrorCode(status);
      break;
    }
    std::size_t grabbed = 0;
    std::size_t failed = 0;
    // The target grows with the loop: on the third pass it waits until three frames are grabbed. A
    // failed frame ends the wait at once. The counts are copied out under the lock, so the log
    // lines below can use them without it.
    const bool came = PollEveryMillisecond(
        [&] {
          std::lock_guard<std::mutex> lock(m_config.mutex);
          grabbed = m_config.grabbed_indices.size();
          failed = m_config.failed_indices.size();
          return failed > 0 || grabbed >= static_cast<std::size_t>(i);
        },
        kCaptureTimeout);
    if (failed > 0) {
      ZELK_LOG_ERROR("Failed auto white balance, wb_times={}, success={}, failed={} imgs", times, grabbed, failed);
      result = 500;
    } else if (!came) {
      // Each frame is waited for as long as a capture waits; the balance never stays on for good.
      ZELK_LOG_ERROR("Failed auto white balance, no frame {} of {} within {} ms", i, times, kCaptureTimeout.count());
      result = 215;
    }
  }
  // The first error is the one returned, so the result of switching the balance off is ignored
  // here, while on the success path below it decides the code.
  if (result != 0) {
    Disarm();
    MV_CC_SetBalanceWhiteAuto(m_handle, 0);
    return result;
  }
  if (const int status = MV_CC_SetBalanceWhiteAuto(m_handle, 0); status != MV_OK) {
    ZELK_LOG_ERROR("Failed set balance white auto offf");
    return ErrorCode(status);
  }
  return 0;
}

}  // namespace Zelk::Hik
