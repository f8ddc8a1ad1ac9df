// White balance of a colour Hikvision camera: the continuous automatic balance and the ratios.

#include "camera/hikvision/hik_camera_core.h"
#include "camera/hikvision/hik_error_code.h"
#include "foundation/log.h"

namespace Zelk::Hik {
namespace {

constexpr const char* kColourOnly = "This function only support color camera!";

using RatioSetter = int (*)(void*, unsigned int);
using RatioGetter = int (*)(void*, MVCC_INTVALUE*);

// The three tables share one index order, red, green, blue, which must match the values of
// CameraBalanceSelector. They are indexed directly, so IsChannel has to come first.
constexpr RatioSetter kSetRatio[3] = {MV_CC_SetBalanceRatioRed, MV_CC_SetBalanceRatioGreen, MV_CC_SetBalanceRatioBlue};
constexpr RatioGetter kGetRatio[3] = {MV_CC_GetBalanceRatioRed, MV_CC_GetBalanceRatioGreen, MV_CC_GetBalanceRatioBlue};
constexpr const char* kRatioReadFailure[3] = {"Failed GetBalanceRatioRed", "Failed GetBalanceRatioGreen",
                                              "Failed GetBalanceRatioBlue"};

// This is 2 to the power 32, which a float holds exactly. The largest unsigned value, 4294967295,
// would round up to it, so the limit is exclusive.
constexpr float kLargestRatio = 4294967296.0f;

// An enum can carry a value outside its named ones, and this keeps such a value from indexing past
// the three-entry tables.
bool IsChannel(CameraBalanceSelector channel) { return channel >= 0 && channel <= 2; }

}  // namespace

// Switches the automatic balance on, then sets the area it measures, then the colour temperature
// mode. Only the open flag is tested, and a closed camera is refused without a log entry; a mono
// camera gets 401.
int HikCameraCore::OpenAutoWhiteBalance(const CameraRoi& roi, bool wide_mode) {
  if (!m_is_open) return 203;
  if (!Colour()) {
    ZELK_LOG_ERROR("{}", kColourOnly);
    return 401;
  }
  int status = MV_CC_SetBalanceWhiteAuto(m_handle, 1);
  if (status != MV_OK) {
    ZELK_LOG_ERROR("AutoWhiteBalance: Failed Set BalanceWhiteContinuous");
    return ErrorCode(status);
  }
  // Fitted to the camera's steps and limits first, because a refused region write below would go
  // unnoticed.
  const CameraRoi area = AdjustRoi(roi);
  // The area is measured with the second auto-function region; its writes are not checked.
  MV_CC_SetEnumValueByString(m_handle, "AutoFunctionAOISelector", "AOI2");
  // The offsets go to 0 before the size and get their real values last, as in WriteRegion, so the
  // old offsets cannot make the new size too large.
  MV_CC_SetIntValue(m_handle, "AutoFunctionAOIOffsetX", 0);
  MV_CC_SetIntValue(m_handle, "AutoFunctionAOIOffsetY", 0);
  MV_CC_SetIntValue(m_handle, "AutoFunctionAOIWidth", static_cast<unsigned int>(area.width));
  MV_CC_SetIntValue(m_handle, "AutoFunctionAOIHeight", static_cast<unsigned int>(area.height));
  MV_CC_SetIntValue(m_handle, "AutoFunctionAOIOffsetX", static_cast<unsigned int>(area.x));
  MV_CC_SetIntValue(m_handle, "AutoFunctionAOIOffsetY", static_cast<unsigned int>(area.y));
  // Unlike the region writes this one is checked, since it is what assigns the area to white
  // balance.
  if ((status = MV_CC_SetBoolValue(m_handle, "AutoFunctionAOIUsageWhiteBalance", true)) != MV_OK) {
    ZELK_LOG_ERROR("AutoFunctionAOIUsageWhiteBalance to true failed, hikerror: 0x{:x}",
                   static_cast<unsigned int>(status));
    return ErrorCode(status);
  }
  ZELK_LOG_INFO("Set AutoFunctionAOI xywh = ({}, {}, {}, {}), hikerror: 0x{:x}", area.x, area.y, area.width,
                area.height, 0);
  const char* mode = wide_mode ? "WideMode" : "NarrowMode";
  if ((status = MV_CC_SetEnumValueByString(m_handle, "BalanceColorTemperatureMode", mode)) != MV_OK) {
    ZELK_LOG_ERROR("set BalanceColorTemperatureMode to {} failed, hikerror: 0x{:x}", mode,
                   static_cast<unsigned int>(status));
    return ErrorCode(status);
  }
  return 0;
}

// Changes only the automatic mode; the measuring area and colour temperature mode set by
// OpenAutoWhiteBalance stay in the camera.
int HikCameraCore::CloseAutoWhiteBalance() {
  if (!m_is_open) return 203;
  if (!Colour()) {
    ZELK_LOG_ERROR("{}", kColourOnly);
    return 401;
  }
  if (const int status = MV_CC_SetBalanceWhiteAuto(m_handle, 0); status != MV_OK) {
    ZELK_LOG_ERROR("AutoWhiteBalance: Failed Set BalanceWhiteContinuous, hikerror: {:x}",
                   static_cast<unsigned int>(status));
    return ErrorCode(status);
  }
  return 0;
}

// Writes one channel's ratio and leaves the automatic balance off. State, colour and ratio are
// checked while the camera is still untouched; after that, failures are collected in result
// instead of returned, so a GigE camera still reaches the restart at the end.
int HikCameraCore::SetBalanceRatio(CameraBalanceSelector channel, float ratio) {
  const bool gige = !Usb();
  const int code = Usable("SetBalanceRatio", gige ? "Failed SetBalanceRatio, cause by camera is not-valid!" : "",
                          gige ? "Failed SetBalanceRatio, cause by camera is closed!" : "");
  if (code != 0) return code;
  if (!Colour()) {
    ZELK_LOG_ERROR("{}", gige ? "Failed SetBalanceRatio, cause only color camera support white balance related function"
                              : kColourOnly);
    return 401;
  }
  // A ratio is a whole number the camera keeps unsigned; anything else is refused before the camera
  // is touched.
  if (!(ratio >= 0.0f && ratio < kLargestRatio)) {
    ZELK_LOG_ERROR("Failed SetBalanceRatio, ratio {} out of range", ratio);
    return 400;
  }
  if (gige) {
    // A GigE camera takes new ratios only while it sends no frames.
    if (const int status = MV_CC_StopGrabbing(m_handle); status != MV_OK) {
      ZELK_LOG_ERROR("Stop grabbing failed, hikerror: 0x{:x}", static_cast<unsigned int>(status));
      return ErrorCode(status);
    }
  }
  int result = 0;
  // The automatic balance goes off first, since it would otherwise adjust the ratio again. The
  // steps are chained, so the first failure skips the rest and sets the code.
  if (MV_CC_SetBalanceWhiteAuto(m_handle, 0) != MV_OK) {
    ZELK_LOG_ERROR("Failed SetBalanceRatio");
    result = 500;
  } else if (!IsChannel(channel)) {
    ZELK_LOG_ERROR("not support enum of SetBalanceRatio");
    result = 402;
  } else if (kSetRatio[channel](m_handle, static_cast<unsigned int>(ratio)) != MV_OK) {
    ZELK_LOG_ERROR("Failed SetBalanceRatio");
    result = 500;
  }
  if (gige) {
    // Grabbing runs again whatever became of the ratio: a failed change never leaves the camera stopped.
    if (const int status = MV_CC_StartGrabbing(m_handle); status != MV_OK) {
      ZELK_LOG_ERROR("Start grabbing failed, hikerror: 0x{:x}", static_cast<unsigned int>(status));
      // An earlier failure keeps its code; the restart's status is reported only if everything
      // before it succeeded.
      if (result == 0) result = ErrorCode(status);
    }
  }
  return result;
}

// Reading has a side effect: the automatic balance is switched off and stays off, so the ratio
// returned is one that no longer moves. A caller who wants it running again must call
// OpenAutoWhiteBalance.
int HikCameraCore::GetBalanceRatio(CameraBalanceSelector channel, float* ratio) {
  const int code = Usable("GetBalanceRatio", "Failed GetBalanceRatio, cause by camera is not-valid!",
                          "Failed GetBalanceRatio, cause by camera is closed!");
  if (code != 0) return code;
  if (!Colour()) {
    ZELK_LOG_ERROR("Failed GetBalanceRatio, cause only color camera support white balance related function");
    return 401;
  }
  if (MV_CC_SetBalanceWhiteAuto(m_handle, 0) != MV_OK) {
    ZELK_LOG_ERROR("Failed GetBalanceRatio");
    return 500;
  }
  // Checked after the automatic balance is already off, so even an unsupported channel ends it.
  if (!IsChannel(channel)) {
    ZELK_LOG_ERROR("{}", Usb() ? "not support enum" : "not support enum of GetBalanceRatio");
    return 402;
  }
  MVCC_INTVALUE value{};
  if (kGetRatio[channel](m_handle, &value) != MV_OK) {
    ZELK_LOG_ERROR("{}", Usb() ? "Failed GetBalanceRatio of GetBalanceRatio" : "Failed GetBalanceRatio");
    return 500;
  }
  *ratio = static_cast<float>(value.nCurValue);
  return 0;
}

// Returns a channel's current ratio and its bounds from one read, and switches the automatic
// balance off just as GetBalanceRatio does. The camera's integers become floats, which are exact
// up to 16777216 and may be rounded above that.
int HikCameraCore::GetBalanceRange(CameraBalanceSelector channel, FloatRange* range) {
  const int code = Usable("GetBalanceRange", "Failed GetBalanceRange, cause by camera is not-valid!",
                          "Failed GetBalanceRange, cause by camera is closed!");
  if (code != 0) return code;
  if (!Colour()) {
    ZELK_LOG_ERROR("Failed GetBalanceRange, cause only color camera support white balance related function");
    return 401;
  }
  if (MV_CC_SetBalanceWhiteAuto(m_handle, 0) != MV_OK) {
    ZELK_LOG_ERROR("Failed GetBalanceRange");
    return 500;
  }
  if (!IsChannel(channel)) {
    ZELK_LOG_ERROR("not support enum of GetBalanceRange");
    return 402;
  }
  MVCC_INTVALUE value{};
  // The failure code depends on the transport: GigE returns the translated SDK status without a
  // log entry, USB logs the channel's own message and returns 500.
  if (const int status = kGetRatio[channel](m_handle, &value); status != MV_OK) {
    if (!Usb()) return ErrorCode(status);
    ZELK_LOG_ERROR("{}", kRatioReadFailure[channel]);
    return 500;
  }
  *range =
      FloatRange{static_cast<float>(value.nCurValue), static_cast<float>(value.nMin), static_cast<float>(value.nMax)};
  return 0;
}

}  // namespace Zelk::Hik
