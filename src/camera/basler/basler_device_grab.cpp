/*
 * Takes frames by arming and disarming the image handler, while pylon's grab loop keeps running
 * underneath. Capture and AutoWhiteBalance switch the camera to software triggers, arm, and then
 * wait for the frames; StartGrabbing selects the hardware line, arms a burst and returns, and
 * StopGrabbing disarms it. The caller's thread and the grab loop meet in m_config: its mutex
 * covers the target count, the handler's mode and the two index lists that tell how each run went.
 */
#include "camera/basler/basler_device.h"
#include "camera/basler/basler_error_code.h"
#include "camera/basler/basler_nodes.h"
#include "camera/grab_state.h"
#include "foundation/log.h"

namespace Zelk {

// Leaves the destination cell alone, so it suits WarmUp and AutoWhiteBalance, which look only at
// the index lists. ClearFrameIndices runs with the mutex held, and std::mutex is not recursive, so
// that function must never lock it itself.
void BaslerDevice::Arm(TriggerMode mode, int count) {
  std::lock_guard<std::mutex> lock(m_config.mutex);
  m_config.target_count = count;
  ClearFrameIndices(m_config);
  if (m_handler != nullptr) m_handler->m_trigger_mode = mode;
}

void BaslerDevice::ArmInto(std::uint8_t* buffer, PixelFormat format, TriggerMode mode, int count) {
  // The destination and its layout change under the mutex too: the grab loop reads them for every frame.
  std::lock_guard<std::mutex> lock(m_config.mutex);
  *m_buffer_cell = buffer;
  m_config.pixel_format = format;
  m_config.target_count = count;
  ClearFrameIndices(m_config);
  if (m_handler != nullptr) m_handler->m_trigger_mode = mode;
}

int BaslerDevice::Capture(std::uint8_t* buffer, PixelFormat format) {
  const int usable = Usable();
  if (usable != 0) return usable;
  if (buffer == nullptr) return 417;
  // Only the default is replaced, and only on a colour camera: there PixelFormat_Default becomes
  // PixelFormat_BGR, while an explicitly requested format goes through as it is.
  if (format == PixelFormat_Default && m_config.channels == PixelFormat_BGR) format = PixelFormat_BGR;
  try {
    // The source changes before the handler is armed, so the one frame it waits for comes from the
    // software trigger below and not from a pulse on the hardware line.
    Basler::SetEnumNode(*m_node_map, "TriggerSource", "Software");
    ArmInto(buffer, format, TriggerMode_Single, 1);
    m_camera->ExecuteSoftwareTrigger();
    // The result of the wait is not needed: the lists, read under the mutex below, decide. A frame
    // filed just after the timeout still counts.
    PollEveryMillisecond([this] { return FiledFrameCount(m_config) > 0; }, kCaptureTimeout);
    bool stored = false;
    {
      std::lock_guard<std::mutex> lock(m_config.mutex);
      if (!m_config.failed_indices.empty()) {
        // The handler stays armed with its one frame filed: a late frame only lands in the failed list.
        if (GigE()) {
          ZELK_LOG_ERROR("failed capture one image");
          return 209;
        }
        ZELK_LOG_ERROR("Failed capture one image");
        return 500;
      }
      stored = !m_config.grabbed_indices.empty();
      // Reading the lists and disarming share one lock, so no frame can be filed between the
      // verdict and the disarming. `stored` was taken first because the next call empties the list
      // it looks at.
      if (m_handler != nullptr) m_handler->m_trigger_mode = TriggerMode_Idle;
      ClearFrameIndices(m_config);
    }
    if (!stored) {
      if (GigE()) {
        ZELK_LOG_ERROR("failed to capture2d, timeout!");
      } else {
        ZELK_LOG_ERROR("Failed to capture2d, timeout!");
      }
      return 215;
    }
    if (GigE()) ZELK_LOG_INFO("After Capture, packet_size {}", Basler::GetIntNode(*m_node_map, "GevSCPSPacketSize"));
    return 0;
  } catch (const GenICam::GenericException& e) {
    ZELK_LOG_ERROR("Failed Capture, cause by: {}", e.what());
    return Basler::ErrorCode(e);
  }
}

int BaslerDevice::StartGrabbing(PixelFormat format, std::uint8_t* buffer, int count) {
  const int usable = Usable();
  if (usable != 0) return usable;
  if (buffer == nullptr) return 417;
  try {
    // If the camera refuses the trigger line, the handler is still unarmed and the caller's buffer
    // has not been recorded.
    Basler::SetEnumNode(*m_node_map, "TriggerSource", HardwareTriggerLine());
  } catch (const GenICam::GenericException& e) {
    if (GigE()) {
      ZELK_LOG_ERROR("Failed StartGrabbing BaslerCameraGigE, cause by:");
    } else {
      ZELK_LOG_ERROR("Failed StartGrabbing, cause by:");
    }
    return Basler::ErrorCode(e);
  }
  ArmInto(buffer, format, TriggerMode_Burst, count);
  return 0;
}

int BaslerDevice::StopGrabbing() {
  const int usable = Usable();
  if (usable != 0) return usable;
  try {
    // The port kind is tested first, so a USB camera is never asked for the resend counter. The
    // statistics are logged only when packets had to be requested again.
    if (GigE() && m_camera->GetStreamGrabberParams().Statistic_Resend_Request_Count.GetValue() != 0) {
      LogStreamStatistics(__func__);
    }
    {
      // Disarmed before the trigger source is touched, so that whatever the camera answers, nothing
      // reaches the caller's buffer once this returns. The handler cannot see the order of the two
      // while the mutex is held.
      std::lock_guard<std::mutex> lock(m_config.mutex);
      if (m_handler != nullptr) m_handler->m_trigger_mode = TriggerMode_Idle;
      // Should this throw, unwinding releases the mutex and the handler is already idle.
      Basler::SetEnumNode(*m_node_map, "TriggerSource", "Software");
    }
    if (GigE()) ZELK_LOG_INFO("After Grabbing, packet_size {}", Basler::GetIntNode(*m_node_map, "GevSCPSPacketSize"));
    std::lock_guard<std::mutex> lock(m_config.mutex);
    const int filed = static_cast<int>(m_config.grabbed_indices.size() + m_config.failed_indices.size());
    // Failed frames count as filed, so only missing ones matter here. With a target of 10, 7
    // grabbed and 1 failed make 8, and a frame_start of 100 moves to 110. Runs of one or two
    // frames leave it unchanged.
    if (m_config.target_count >= 3 && filed < m_config.target_count) {
      m_config.frame_start += m_config.target_count;
      ZELK_LOG_WARN("to fix last frame jump, frame_start update to {}", m_config.frame_start);
    }
    // 207 stands for at least one failed frame. Frames that never arrived do not change the
    // result, so a caller finds those by comparing the indices with the count it asked for.
    return m_config.failed_indices.empty() ? 0 : 207;
  } catch (const GenICam::GenericException& e) {
    if (GigE()) {
      ZELK_LOG_ERROR("Failed StopGrabbing BaslerCameraGigE, cause by: {}", e.what());
    } else {
      ZELK_LOG_ERROR("Failed StopGrabbing BaslerCameraUSB, cause by:");
    }
    return Basler::ErrorCode(e);
  }
}

std::vector<int> BaslerDevice::GetGrabbedIndices() { return CopyGrabbedIndices(m_config); }
std::vector<int> BaslerDevice::GetFailedIndices() { return CopyFailedIndices(m_config); }

PixelFormat BaslerDevice::GetCameraPixelFormat() {
  // The answer is cached for the life of the object and outlasts Close. An empty symbolic list
  // stores 0, which counts as unknown here, so the next call asks the camera again.
  if (m_config.channels != 0) return static_cast<PixelFormat>(m_config.channels);
  if (!IsValid() || !IsOpen()) return PixelFormat_Default;
  try {
    GenApi::StringList_t symbolics;
    GenApi::CEnumerationPtr(m_node_map->GetNode("PixelFormat"))->GetSymbolics(symbolics);
    int channels = 0;
    if (symbolics.empty()) {
      ZELK_LOG_ERROR("Symbolics is empty!");
    } else {
      channels = PixelFormat_Mono;
      for (const GenICam::gcstring& entry : symbolics) {
        // One Bayer entry anywhere marks the camera as colour: "Mono8" with "BayerRG8" gives
        // PixelFormat_BGR, "Mono8" with "Mono12" gives PixelFormat_Mono.
        if (entry.find("Bayer") != GenICam::gcstring::npos) channels = PixelFormat_BGR;
      }
    }
    m_config.channels = channels;
    if (!GigE()) ZELK_LOG_INFO("camera channel is {}", channels);
    return static_cast<PixelFormat>(channels);
  } catch (const GenICam::GenericException& e) {
    if (GigE()) {
      ZELK_LOG_ERROR("Failed GetCameraChannel BaslerCameraGigE, cause by:{}", e.GetDescription());
    } else {
      ZELK_LOG_ERROR("Failed calling GetCameraChannel, cause by: {}", e.GetDescription());
    }
    return PixelFormat_Default;
  }
}

int BaslerDevice::AutoWhiteBalance(int times) {
  const int usable = Usable();
  if (usable != 0) return usable;
  if (m_config.channels != PixelFormat_BGR) {
    ZELK_LOG_ERROR("Failed, this function only support color camera!");
    return 401;
  }
  try {
    Basler::SetEnumNode(*m_node_map, "TriggerSource", "Software");
    Basler::SetEnumNode(*m_node_map, "BalanceWhiteAuto", "Continuous");
    Arm(TriggerMode_Count, times);
    // Triggers go out one at a time, each after the previous frame was filed. With `times` at 0 or
    // below none is sent and the result is 0.
    for (int i = 1; i <= times; ++i) {
      m_camera->ExecuteSoftwareTrigger();
      // Each frame is waited for as long as a capture waits: a camera that stops sending must not
      // hold the caller for ever.
      const bool arrived = PollEveryMillisecond(
          [this, i] {
            std::lock_guard<std::mutex> lock(m_config.mutex);
            // The grabbed list grows over the whole run, so round 2 waits for two entries. A
            // failed frame ends the wait early.
            return static_cast<int>(m_config.grabbed_indices.size()) >= i || !m_config.failed_indices.empty();
          },
          kCaptureTimeout);
      const std::vector<int> failed = CopyFailedIndices(m_config);
      if (!failed.empty() || !arrived) {
        ZELK_LOG_ERROR("Failed auto white balance, wb_times={}, success={}, failed={} imgs", times,
                       CopyGrabbedIndices(m_config).size(), failed.size());
        Basler::SetEnumNode(*m_node_map, "BalanceWhiteAuto", "Off");
        // A wait that ended with a failed frame gives 500, one that ran out of time gives 215.
        return arrived ? 500 : 215;
      }
    }
    Basler::SetEnumNode(*m_node_map, "BalanceWhiteAuto", "Off");
    return 0;
  } catch (const GenICam::GenericException& e) {
    // The camera may be the very thing that failed, so a second exception is swallowed and the
    // caller gets the code of the first.
    try {
      Basler::SetEnumNode(*m_node_map, "BalanceWhiteAuto", "Off");
    } catch (const GenICam::GenericException&) {
    }
    ZELK_LOG_ERROR("Failed, cause by:");
    return Basler::ErrorCode(e);
  }
}

}  // namespace Zelk
