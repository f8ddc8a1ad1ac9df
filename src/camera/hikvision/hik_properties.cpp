// State, format, size, exposure, gain and gamma of a Hikvision camera.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "camera/exposure_rules.h"
#include "camera/hikvision/hik_camera_core.h"
#include "camera/hikvision/hik_error_code.h"
#include "foundation/log.h"

namespace Zelk::Hik {
namespace {

// Both bounds are enforced by SetGamma in either gamma mode. GetGammaRange reports the lower one
// in both modes and the upper one only for Bayer gamma.
constexpr float kGammaMin = 0.1f;
constexpr float kGammaMax = 4.0f;

}  // namespace

// The common gate in front of SDK calls: 0 means ready, 200 no handle, 203 a handle that is not
// open. The handle is tested first because IsValid also clears the open flag. An empty message
// makes the refusal silent, and the caller still gets the code.
int HikCameraCore::Usable(std::string_view function, std::string_view not_valid, std::string_view not_open) {
  if (!IsValid()) {
    if (!not_valid.empty()) LogRecord(spdlog::level::err, function, not_valid);
    return 200;
  }
  if (!m_is_open) {
    if (!not_open.empty()) LogRecord(spdlog::level::err, function, not_open);
    return 203;
  }
  return 0;
}

// Clears the value before the call, so a failed read leaves zeros and not an earlier result. The
// raw SDK status is returned; callers compare it with MV_OK and translate it through ErrorCode
// where they report it.
int HikCameraCore::ReadInt(const char* name, MVCC_INTVALUE* value) {
  *value = MVCC_INTVALUE{};
  return MV_CC_GetIntValue(m_handle, name, value);
}

// The float counterpart of ReadInt, with the same clearing and the same raw status.
int HikCameraCore::ReadFloat(const char* name, MVCC_FLOATVALUE* value) {
  *value = MVCC_FLOATVALUE{};
  return MV_CC_GetFloatValue(m_handle, name, value);
}

// More than a query: without a handle the open flag is dropped too, so code that tests only
// m_is_open, such as OpenAutoWhiteBalance, refuses as well.
bool HikCameraCore::IsValid() {
  if (m_handle != nullptr) return true;
  m_is_open = false;
  return false;
}

// Asks the camera for a feature and throws the value away; only the success of the read counts.
// The open flag stays as it is when the read fails.
bool HikCameraCore::IsPhysicallyConnected() {
  MVCC_FLOATVALUE exposure;
  return Usable("IsPhysicallyConnected") == 0 && ReadFloat("ExposureTime", &exposure) == MV_OK;
}

// A null handle counts as removed, and the short circuit keeps it from reaching the SDK. Once the
// device is found gone, m_is_open is cleared, so later calls through Usable stop with 203 while
// the handle still exists.
bool HikCameraCore::IsCameraRemoved() {
  if (m_handle != nullptr && MV_CC_IsDeviceConnected(m_handle)) return false;
  m_is_open = false;
  return true;
}

// Derives the channel count from the formats the camera offers, not from the one it currently
// uses. The result, 1 or 3, is kept in m_config.channels and cast to PixelFormat; 0 there means
// not yet known, so the node is queried until one query succeeds.
PixelFormat HikCameraCore::GetCameraPixelFormat() {
  if (Usable("GetCameraPixelFormat") != 0) return PixelFormat_Default;
  if (m_config.channels != 0) return static_cast<PixelFormat>(m_config.channels);
  MV_XML_NODE_FEATURE node{};
  node.enType = IFT_IEnumeration;
  std::snprintf(node.strName, sizeof(node.strName), "%s", "PixelFormat");
  MV_XML_FEATURE_Enumeration entries{};
  if (MV_XML_GetNodeFeature(m_handle, &node, &entries) != MV_OK) {
    ZELK_LOG_ERROR("Failed calling GetCameraChannel, failed GetNodeFeature");
    std::lock_guard<std::mutex> lock(m_config.mutex);
    // Staying at 0 makes the next call ask the camera again.
    m_config.channels = 0;
    return PixelFormat_Default;
  }
  int channels = 1;
  // The reported count is capped at the capacity of the symbol array, so the loop cannot index
  // past it.
  const int count = std::min(entries.nSymbolicNum, MV_MAX_SYMBOLIC_NUM);
  for (int i = 0; i < count && channels == 1; ++i) {
    // The length is bounded because a name that fills its slot may have no terminator. Searching
    // backwards from position 0 is a prefix test: "Mono8" gives 0 and the loop goes on, "BayerRG8"
    // gives no match, sets 3 channels and ends it. An empty list leaves 1 channel.
    if (std::string_view(entries.strSymbolic[i], strnlen(entries.strSymbolic[i], MV_MAX_SYMBOLIC_LEN))
            .rfind("Mono", 0) != 0) {
      channels = 3;
    }
  }
  std::lock_guard<std::mutex> lock(m_config.mutex);
  m_config.channels = channels;
  return static_cast<PixelFormat>(channels);
}

// Reads the current width from the camera and mirrors it into m_config.width, the value the frame
// thread compares each fetched frame with before storing it. On failure neither the output nor the
// mirror changes.
int HikCameraCore::GetWidth(int* width) {
  const std::string not_valid = fmt::format("Failed GetWidth of {}, cause by camera is non-valid!", ClassName());
  const std::string not_open = fmt::format("Failed GetWidth of {}, cause by camera is closed!", ClassName());
  if (const int code = Usable("GetWidth", not_valid, not_open); code != 0) return code;
  MVCC_INTVALUE value;
  if (const int status = ReadInt("Width", &value); status != MV_OK) {
    ZELK_LOG_ERROR("{}", Usb() ? "Failed GetWidth of HikCameraUSB, cause by failed GetIntValue of Width!"
                               : "Faile GetWidth of HikCameraGigE!");
    return ErrorCode(status);
  }
  *width = static_cast<int>(value.nCurValue);
  {
    // The frame thread reads the size while holding this mutex, so the write has to take it too.
    std::lock_guard<std::mutex> lock(m_config.mutex);
    m_config.width = *width;
  }
  ZELK_LOG_DEBUG("Success get width {}", *width);
  return 0;
}

// Works like GetWidth for the other dimension and refreshes m_config.height. Each call updates
// only its own half of the stored size.
int HikCameraCore::GetHeight(int* height) {
  const std::string not_valid = fmt::format("Failed GetHeight of {}, cause by camera is non-valid!", ClassName());
  const std::string not_open = fmt::format("Failed GetHeight of {}, cause by camera is closed!", ClassName());
  if (const int code = Usable("GetHeight", not_valid, not_open); code != 0) return code;
  MVCC_INTVALUE value;
  if (const int status = ReadInt("Height", &value); status != MV_OK) return ErrorCode(status);
  *height = static_cast<int>(value.nCurValue);
  {
    std::lock_guard<std::mutex> lock(m_config.mutex);
    m_config.height = *height;
  }
  ZELK_LOG_DEBUG("Success get height {}", *height);
  return 0;
}

// A stored maximum ROI overrides the sensor: with max_roi.width at 1200 the answer is 1200 even if
// the camera's WidthMax is 1440. Only the marker -1 makes it ask the camera.
int HikCameraCore::GetWidthMax(int* width) {
  const std::string not_valid = fmt::format("Failed GetWidthMax of {}, cause by camera is non-valid!", ClassName());
  const std::string not_open = fmt::format("Failed GetWidthMax of {}, cause by camera is closed!", ClassName());
  if (const int code = Usable("GetWidthMax", not_valid, not_open); code != 0) return code;
  if (m_config.max_roi.width != -1) {
    *width = m_config.max_roi.width;
  } else {
    MVCC_INTVALUE value;
    if (const int status = ReadInt("WidthMax", &value); status != MV_OK) {
      ZELK_LOG_ERROR("Failed GetWidthMax of {}, cause by failed GetIntValue of WidthMax!", ClassName());
      return ErrorCode(status);
    }
    *width = static_cast<int>(value.nCurValue);
  }
  ZELK_LOG_DEBUG("Success get width max {}", *width);
  return 0;
}

// Decides by the stored height alone, independently of the width, with the same marker -1.
int HikCameraCore::GetHeightMax(int* height) {
  const std::string not_valid = fmt::format("Failed GetHeightMax of {}, cause by camera is non-valid!", ClassName());
  const std::string not_open = fmt::format("Failed GetHeightMax of {}, cause by camera is closed!", ClassName());
  if (const int code = Usable("GetHeightMax", not_valid, not_open); code != 0) return code;
  if (m_config.max_roi.height != -1) {
    *height = m_config.max_roi.height;
  } else {
    MVCC_INTVALUE value;
    if (const int status = ReadInt("HeightMax", &value); status != MV_OK) {
      ZELK_LOG_ERROR("Failed GetHeightMax of {}, cause by failed GetIntValue of HeightMax!", ClassName());
      return ErrorCode(status);
    }
    *height = static_cast<int>(value.nCurValue);
  }
  ZELK_LOG_DEBUG("Success get height max {}", *height);
  return 0;
}

// The cached value is compared before the camera state is checked, so a value accepted as already
// set costs no SDK call and returns 0 whatever that state is.
int HikCameraCore::SetExposureTime(float us) {
  if (IsAlreadySet(m_exposure, us)) {
    ZELK_LOG_DEBUG("Exposure time is already set");
    return 0;
  }
  const std::string not_valid = fmt::format("Failed SetExposureTime of {}, cause by camera is non-valid!", ClassName());
  const std::string not_open = fmt::format("Failed SetExposureTime of {}, cause by camera is closed!", ClassName());
  if (const int code = Usable("SetExposureTime", not_valid, not_open); code != 0) return code;
  if (const int status = MV_CC_SetFloatValue(m_handle, "ExposureTime", us); status != MV_OK) return ErrorCode(status);
  // Stored only once the SDK has accepted it; a refused value is therefore not taken for the
  // current one and can be tried again.
  m_exposure = us;
  ZELK_LOG_DEBUG("{} {}", Usb() ? "Success set exposure time as" : "Success set exposure time", us);
  return 0;
}

// The value read also replaces m_exposure, so the next SetExposureTime compares against what the
// camera reported and not merely against what was last written. A USB camera passes empty
// messages, which makes Usable refuse silently.
int HikCameraCore::GetExposureTime(float* us) {
  const bool gige = !Usb();
  const int code =
      Usable("GetExposureTime", gige ? "Failed GetExposureTime of HikCameraGigE, cause by camera is non-valid!" : "",
             gige ? "Failed GetExposureTime of HikCameraGigE, cause by camera is closed!" : "");
  if (code != 0) return code;
  MVCC_FLOATVALUE value;
  if (const int status = ReadFloat("ExposureTime", &value); status != MV_OK) return ErrorCode(status);
  *us = value.fCurValue;
  m_exposure = value.fCurValue;
  ZELK_LOG_DEBUG("Success get exposure time {}", value.fCurValue);
  return 0;
}

// One read supplies the current value and both bounds. They pass through LimitExposureRange in a
// local copy, so the caller's range is written only after success and never holds the unlimited
// bounds.
int HikCameraCore::GetExposureTimeRange(FloatRange* range) {
  const bool gige = !Usb();
  const int code =
      Usable("GetExposureTimeRange", gige ? "Failed GetExposureTimeRange, cause by camera is non-valid!" : "",
             gige ? "Failed GetExposureTimeRange, cause by camera is closed!" : "");
  if (code != 0) return code;
  MVCC_FLOATVALUE value;
  if (const int status = ReadFloat("ExposureTime", &value); status != MV_OK) return ErrorCode(status);
  FloatRange limited{value.fCurValue, value.fMin, value.fMax};
  LimitExposureRange(&limited);
  *range = limited;
  ZELK_LOG_DEBUG("{}=[{}, {}], cur_value={}", gige ? "Success get exposure time range" : "Get exposure time range",
                 limited.min, limited.max, limited.value);
  return 0;
}

// Changes only the camera's mode; CloseAutoExposureTime is the counterpart, passing 0 where this
// passes 2.
int HikCameraCore::OpenAutoExposureTime() {
  if (const int code = Usable("OpenAutoExposureTime"); code != 0) return code;
  if (const int status = MV_CC_SetExposureAutoMode(m_handle, 2); status != MV_OK) {
    ZELK_LOG_ERROR("Failed open auto exposure mode");
    return ErrorCode(status);
  }
  ZELK_LOG_INFO("Success open auto exposure mode");
  return 0;
}

int HikCameraCore::CloseAutoExposureTime() {
  if (const int code = Usable("CloseAutoExposureTime"); code != 0) return code;
  if (const int status = MV_CC_SetExposureAutoMode(m_handle, 0); status != MV_OK) {
    ZELK_LOG_ERROR("Failed close auto exposure mode");
    return ErrorCode(status);
  }
  ZELK_LOG_INFO("Success close auto exposure mode");
  return 0;
}

// Copies the name already held in memory, so a handle is enough and the camera need not be open.
// The refusal code is 500 here, not the 200 that Usable gives for the same condition.
int HikCameraCore::GetModelName(std::string* name) {
  if (!IsValid()) return 500;
  *name = m_model_name;
  return 0;
}

// The output is written only after a successful read. Logging depends on the transport: GigE logs
// a failed read, USB logs a successful one.
int HikCameraCore::GetGain(float* gain) {
  const bool gige = !Usb();
  const int code = Usable("GetGain", gige ? "Failed GetGain of HikCameraGigE, cause by camera is not-valid!" : "",
                          gige ? "Failed GetGain of HikCameraGigE, cause by camera is closed!" : "");
  if (code != 0) return code;
  MVCC_FLOATVALUE value;
  if (const int status = ReadFloat("Gain", &value); status != MV_OK) {
    if (gige) ZELK_LOG_DEBUG("Get gain value error");
    return ErrorCode(status);
  }
  *gain = value.fCurValue;
  if (!gige) ZELK_LOG_DEBUG("Success get gain {}", value.fCurValue);
  return 0;
}

// Follows the same order as SetExposureTime: compare with the cached m_gain, check the state,
// write, and update the cache only when the SDK has accepted the value.
int HikCameraCore::SetGain(float gain) {
  if (IsAlreadySet(m_gain, gain)) {
    ZELK_LOG_DEBUG("Gain is already set");
    return 0;
  }
  const bool gige = !Usb();
  const int code = Usable("SetGain", gige ? "Failed SetGain of HikCameraGigE, cause by camera is not-valid!" : "",
                          gige ? "Failed SetGain of HikCameraGigE, cause by camera is closed!" : "");
  if (code != 0) return code;
  if (const int status = MV_CC_SetFloatValue(m_handle, "Gain", gain); status != MV_OK) return ErrorCode(status);
  m_gain = gain;
  ZELK_LOG_DEBUG("{} {}", gige ? "Success set gain value" : "Success set gain", gain);
  return 0;
}

// The feature read returns value, minimum and maximum together, so the three belong to the same
// moment. They are passed on without further limits.
int HikCameraCore::GetGainRange(FloatRange* range) {
  const bool gige = !Usb();
  const int code = Usable("GetGainRange", gige ? "Failed GetGainRange, cause by camera is not-valid!" : "",
                          gige ? "Failed GetGainRange, cause by camera is closed!" : "");
  if (code != 0) return code;
  MVCC_FLOATVALUE value;
  if (const int status = ReadFloat("Gain", &value); status != MV_OK) return ErrorCode(status);
  *range = FloatRange{value.fCurValue, value.fMin, value.fMax};
  return 0;
}

// Where the value comes from depends on m_bayer_gamma: the member that SetGamma updates, or a
// fresh read from the camera. Both paths need an open camera.
int HikCameraCore::GetGamma(float* gamma) {
  const int code = Usable("GetGamma", "Failed, cause by camera is not-valid!", "Failed, cause by camera is closed!");
  if (code != 0) return code;
  if (m_bayer_gamma) {
    // The SDK applies gamma while it converts the Bayer frames; the camera has none of its own.
    *gamma = m_gamma;
  } else {
    MVCC_FLOATVALUE value;
    if (const int status = ReadFloat("Gamma", &value); status != MV_OK) {
      if (!Usb()) ZELK_LOG_DEBUG("Get gamma error");
      return ErrorCode(status);
    }
    *gamma = value.fCurValue;
  }
  if (Usb()) ZELK_LOG_DEBUG("Success get gamma {}", *gamma);
  return 0;
}

int HikCameraCore::SetGamma(float gamma) {
  if (IsAlreadySet(m_gamma, gamma)) {
    ZELK_LOG_DEBUG("Gamma is already set");
    return 0;
  }
  const int code = Usable("SetGamma", "Failed SetGamma, cause by camera is not-valid!",
                          "Failed SetGamma, cause by camera is closed!");
  if (code != 0) return code;
  // Checked before either path is taken, and both ends are allowed: 0.1 and 4 pass, 4.5 returns
  // 400 and leaves camera and cache untouched.
  if (gamma < kGammaMin || gamma > kGammaMax) {
    ZELK_LOG_ERROR("Failed SetGamma, cause out of range [0.1, 4]");
    return 400;
  }
  int status = MV_OK;
  if (m_bayer_gamma) {
    // The change is made in a copy that replaces m_gamma_param only when the SDK accepts it. The
    // copy also carries over the other fields, which have to be sent along with the gamma value.
    MV_CC_GAMMA_PARAM param = m_gamma_param;
    param.fGammaValue = gamma;
    status = MV_CC_SetBayerGammaParam(m_handle, &param);
    if (status == MV_OK) m_gamma_param = param;
  } else {
    status = MV_CC_SetFloatValue(m_handle, "Gamma", gamma);
  }
  if (status != MV_OK) return ErrorCode(status);
  m_gamma = gamma;
  ZELK_LOG_DEBUG("Success set gamma {}", gamma);
  return 0;
}

// With Bayer gamma the range is answered from memory. Otherwise value and maximum come from the
// camera, while the minimum is still kGammaMin and not the camera's own fMin, in line with
// SetGamma, which refuses anything lower.
int HikCameraCore::GetGammaRange(FloatRange* range) {
  if (const int code = Usable("GetGammaRange"); code != 0) return code;
  if (m_bayer_gamma) {
    *range = FloatRange{m_gamma, kGammaMin, kGammaMax};
    return 0;
  }
  MVCC_FLOATVALUE value;
  if (const int status = ReadFloat("Gamma", &value); status != MV_OK) {
    if (!Usb()) ZELK_LOG_DEBUG("Get gamma range error");
    return ErrorCode(status);
  }
  *range = FloatRange{value.fCurValue, kGammaMin, value.fMax};
  return 0;
}

}  // namespace Zelk::Hik
