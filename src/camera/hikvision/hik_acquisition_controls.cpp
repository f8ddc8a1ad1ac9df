// Link bandwidth, trigger delay, frame rates, burst count, maximum fusion and transfer compression.
// The USB class answers the GigE-only controls itself (hik_camera.cpp).

#include <cstdint>

#include "camera/hikvision/hik_camera_core.h"
#include "camera/hikvision/hik_error_code.h"
#include "foundation/log.h"

namespace Zelk::Hik {
namespace {

// The lower bound also keeps SetBandwidth from dividing by a fraction near zero.
constexpr float kBandwidthMin = 0.3f;
constexpr float kBandwidthMax = 1.0f;
// Frame buffers the SDK keeps while a burst count is set, and the image-node count that follows.
constexpr unsigned int kBurstImageNodes = 30;
constexpr int kImageNodesUpTo64 = 32;

}  // namespace

// Gets frames flowing again after a setting was refused while grabbing was stopped. A failed
// restart is only logged, because the caller already has the code of the refusal to return.
void HikCameraCore::RestartAfterFailure(std::string_view function) {
  if (const int status = MV_CC_StartGrabbing(m_handle); status != MV_OK) {
    LogRecord(spdlog::level::err, function,
              fmt::format("Start grabbing failed, hikerror: 0x{:x}", static_cast<unsigned int>(status)));
  }
}

int HikCameraCore::SetBandwidth(float fraction) {
  // Usable answers non-zero for a camera that is not valid or not open; the two texts are the
  // messages for those cases.
  const int code = Usable("SetBandwidth", "Failed SetBandwidth, cause by camera is not-valid!",
                          "Failed SetBandwidth, cause by camera is closed!");
  if (code != 0) return code;
  // Negating the whole test makes a NaN fail as well, since both comparisons are false for it.
  if (!(fraction >= kBandwidthMin && fraction <= kBandwidthMax)) {
    ZELK_LOG_ERROR("OutOfRange! percent should belongs to [0.3, 1.0]");
    return 400;
  }
  MVCC_INTVALUE delay;
  if (const int status = ReadInt("GevSCPD", &delay); status != MV_OK) {
    ZELK_LOG_ERROR("Failed SetInterPacketDelay of HikCameraGigE, cause by GetIntValue of GevSCPD!");
    return ErrorCode(status);
  }
  MVCC_INTVALUE packet;
  if (const int status = ReadInt("GevSCPSPacketSize", &packet); status != MV_OK) {
    ZELK_LOG_ERROR("Failed Get GevSCPSPacketSize of HikCameraGigE!");
    return ErrorCode(status);
  }
  // The delay d after each packet of P bytes leaves the camera P / (P + d) of the link.
  const float size = static_cast<float>(packet.nCurValue);
  // Solves fraction = P / (P + d) for d. With packets of 1500 bytes, a fraction of 0.5 gives 3000
  // - 1500 = 1500, 0.75 gives 2000 - 1500 = 500, and 1.0 gives no delay. The cast drops any part
  // below one.
  const auto wanted = static_cast<std::int64_t>(size / fraction - size);
  // Floored at 0 because a negative delay would turn into a huge value in the unsigned cast below.
  const std::int64_t d = wanted < 0 ? 0 : wanted;
  if (const int status = MV_CC_SetIntValue(m_handle, "GevSCPD", static_cast<unsigned int>(d)); status != MV_OK) {
    ZELK_LOG_ERROR("Failed SetInterPacketDelay of HikCameraGigE!");
    return ErrorCode(status);
  }
  ZELK_LOG_DEBUG("Success set bandwidth {}", fraction);
  return 0;
}

int HikCameraCore::GetBandwidth(float* fraction) {
  const int code = Usable("GetBandwidth", "Failed GetBandwidth, cause by camera is not-valid!",
                          "Failed GetBandwidth, cause by camera is closed!");
  if (code != 0) return code;
  MVCC_INTVALUE delay;
  if (const int status = ReadInt("GevSCPD", &delay); status != MV_OK) {
    ZELK_LOG_ERROR("Faile GetInterPacketDelay of HikCameraGigE!");
    return ErrorCode(status);
  }
  MVCC_INTVALUE packet;
  if (const int status = ReadInt("GevSCPSPacketSize", &packet); status != MV_OK) {
    ZELK_LOG_ERROR("Failed Get GevSCPSPacketSize of HikCameraGigE!");
    return ErrorCode(status);
  }
  // The inverse of SetBandwidth: a packet size of 1500 with a delay of 500 reads back as 1500 /
  // 2000 = 0.75.
  const std::uint32_t sum = packet.nCurValue + delay.nCurValue;
  // With both values at 0 there is nothing to divide by.
  if (sum == 0) return 500;
  *fraction = static_cast<float>(packet.nCurValue) / static_cast<float>(sum);
  ZELK_LOG_DEBUG("Success get bandwidth {}", *fraction);
  return 0;
}

int HikCameraCore::SetTriggerDelay(float us) {
  if (const int code = Usable("SetTriggerDelay"); code != 0) return code;
  if (const int status = MV_CC_SetFloatValue(m_handle, "TriggerDelay", us); status != MV_OK) {
    ZELK_LOG_ERROR("Set TriggerDelay {} error", us);
    return ErrorCode(status);
  }
  return 0;
}

int HikCameraCore::GetTriggerDelay(float* us) {
  if (const int code = Usable("GetTriggerDelay"); code != 0) return code;
  // The value goes into a local first, so *us changes only when the read succeeds.
  MVCC_FLOATVALUE value;
  if (const int status = ReadFloat("TriggerDelay", &value); status != MV_OK) {
    ZELK_LOG_ERROR("Get TriggerDelay error");
    return ErrorCode(status);
  }
  *us = value.fCurValue;
  return 0;
}

int HikCameraCore::GetResultingFrameRate(float* fps) {
  // Usable is not asked here: a camera that cannot answer shows up as the status of ReadFloat.
  MVCC_FLOATVALUE value;
  if (const int status = ReadFloat("ResultingFrameRate", &value); status != MV_OK) return ErrorCode(status);
  *fps = value.fCurValue;
  return 0;
}

int HikCameraCore::SetBurstFrameCount(int count) {
  if (const int code = Usable("SetBurstFrameCount"); code != 0) return code;
  // From here on grabbing is stopped, so each way out below has to try to start it again. A failed
  // stop returns before anything has changed.
  if (const int status = MV_CC_StopGrabbing(m_handle); status != MV_OK) {
    ZELK_LOG_ERROR("Failed to stop grabbing!");
    return ErrorCode(status);
  }
  int status = MV_CC_SetIntValue(m_handle, "AcquisitionBurstFrameCount", static_cast<unsigned int>(count));
  if (status != MV_OK) {
    ZELK_LOG_ERROR("Failed Set AcquisitionBurstFrameCount to {}", count);
  } else if ((status = MV_CC_SetImageNodeNum(m_handle, kBurstImageNodes)) != MV_OK) {
    ZELK_LOG_ERROR("Failed to set ImageNodeNum to {}", m_config.image_node_count);
  }
  if (status != MV_OK) {
    // The refusal decides the answer, whatever the restart does, and m_config.image_node_count
    // keeps its old value.
    const int code = ErrorCode(status);
    RestartAfterFailure("SetBurstFrameCount");
    return code;
  }
  // Up to 64 frames give 32, and a larger count gives half of itself, rounded down: 65 gives 32
  // and 100 gives 50. This is the count kept in the configuration, separate from the 30 nodes the
  // SDK was given above.
  m_config.image_node_count = count < 65 ? kImageNodesUpTo64 : count / 2;
  if ((status = MV_CC_StartGrabbing(m_handle)) != MV_OK) {
    ZELK_LOG_ERROR("Failed to start grabbing!");
    return ErrorCode(status);
  }
  return 0;
}

int HikCameraCore::SetMaxFusion(bool on) {
  if (const int code = Usable("SetMaxFusion"); code != 0) return code;
  // The same stop, change and restart as in SetBurstFrameCount: a refused switch still gets the
  // camera grabbing again, and its code is what the caller sees.
  if (const int status = MV_CC_StopGrabbing(m_handle); status != MV_OK) {
    ZELK_LOG_ERROR("Failed to stop grabbing!");
    return ErrorCode(status);
  }
  if (const int status = MV_CC_SetBoolValue(m_handle, "MaxFusionEnable", on); status != MV_OK) {
    ZELK_LOG_ERROR("Failed to set MaxFusion to {}", on);
    const int code = ErrorCode(status);
    RestartAfterFailure("SetMaxFusion");
    return code;
  }
  if (const int status = MV_CC_StartGrabbing(m_handle); status != MV_OK) {
    ZELK_LOG_ERROR("Failed to start grabbing!");
    return ErrorCode(status);
  }
  return 0;
}

int HikCameraCore::SetImageCompressionMode(bool hb) {
  if (const int code = Usable("SetImageCompressionMode"); code != 0) return code;
  // The result of the stop is not acted on, so the mode is written even if the stop was refused;
  // the status of that write decides what follows.
  ErrorCode(MV_CC_StopGrabbing(m_handle));
  int status = MV_OK;
  if (hb) {
    // Turning the mode on takes two settings, the burst one only after the compression one was
    // accepted. Turning it off takes just one.
    if ((status = MV_CC_SetEnumValueByString(m_handle, "ImageCompressionMode", "HB")) != MV_OK) {
      ZELK_LOG_ERROR("Failed set ImageCompressionMode to HB!");
    } else if ((status = MV_CC_SetEnumValueByString(m_handle, "HighBandwidthMode", "Burst")) != MV_OK) {
      ZELK_LOG_ERROR("Failed set HighBandwidthMode to Burst!");
    }
  } else if ((status = MV_CC_SetEnumValueByString(m_handle, "ImageCompressionMode", "Off")) != MV_OK) {
    ZELK_LOG_ERROR("Failed set ImageCompressionMode to Off!");
  }
  if (status != MV_OK) {
    const int code = ErrorCode(status);
    RestartAfterFailure("SetImageCompressionMode");
    return code;
  }
  {
    // The frame thread reads the flag for each frame it files.
    std::lock_guard<std::mutex> lock(m_config.mutex);
    // Changed only after the camera accepted the mode and before the restart, so that frames
    // arriving afterwards are read with the flag that matches them. After a refusal the old flag
    // stays.
    m_config.hb_decode = hb;
  }
  // By now the mode and the flag are both switched, so a failure here means only that grabbing did
  // not start again.
  return ErrorCode(MV_CC_StartGrabbing(m_handle));
}

int HikCameraCore::SetFrameRateControl(bool enable, float fps) {
  if (const int code = Usable("SetFrameRateControl"); code != 0) return code;
  // Switching the limit off leaves the stored rate alone and ignores fps.
  if (!enable) {
    if (const int status = MV_CC_SetBoolValue(m_handle, "AcquisitionFrameRateEnable", false); status != MV_OK) {
      ZELK_LOG_ERROR("Failed to set AcquisitionFrameRateEnable to false");
      return ErrorCode(status);
    }
    return 0;
  }
  // The rate goes in before the limit is enabled, so that the limit does not take effect with an
  // older rate. If the rate is refused, the enable switch stays as it was. Grabbing is not stopped
  // for either write.
  if (const int status = MV_CC_SetFloatValue(m_handle, "AcquisitionFrameRate", fps); status != MV_OK) {
    ZELK_LOG_ERROR("Failed to set AcquisitionFrameRate to {}", fps);
    return ErrorCode(status);
  }
  if (const int status = MV_CC_SetBoolValue(m_handle, "AcquisitionFrameRateEnable", true); status != MV_OK) {
    ZELK_LOG_ERROR("Failed to set AcquisitionFrameRateEnable to ture");
    return ErrorCode(status);
  }
  return 0;
}

}  // namespace Zelk::Hik
