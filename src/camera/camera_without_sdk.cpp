/*
 * Gives fixed answers for a camera that has no driver behind it, so callers can hold it like any
 * other Camera2D and learn of the lack from the results. Open logs the serial number and has its
 * own code; the other operations that return a code share Zelk_Error_CameraInvalid. Output
 * pointers and buffers are left untouched. Region checks still run, against the default range that
 * GetRoiRange builds.
 */
#include "camera/camera_without_sdk.h"

#include "camera/roi_rules.h"
#include "foundation/error_codes.h"
#include "foundation/log.h"

namespace Zelk {

int CameraWithoutSdk::Open() {
  ZELK_LOG_ERROR("No camera SDK is bound in for camera {}", m_camera_info.serial_number);
  return Zelk_Error_CameraNotExistent;
}

// An error even though there is nothing to release, unlike DahengCamera::Close, which returns 0
// when no device is open.
int CameraWithoutSdk::Close() { return Zelk_Error_CameraInvalid; }
bool CameraWithoutSdk::IsValid() { return false; }
bool CameraWithoutSdk::IsOpen() { return false; }
bool CameraWithoutSdk::IsPhysicallyConnected() { return false; }
int CameraWithoutSdk::Capture(std::uint8_t*, PixelFormat) { return Zelk_Error_CameraInvalid; }
int CameraWithoutSdk::StartGrabbing(PixelFormat, std::uint8_t*, int) { return Zelk_Error_CameraInvalid; }
int CameraWithoutSdk::StopGrabbing() { return Zelk_Error_CameraInvalid; }
// Empty like the failed list below, so code that waits for a number of filed frames must look at
// the result of StartGrabbing first.
std::vector<int> CameraWithoutSdk::GetGrabbedIndices() { return {}; }
std::vector<int> CameraWithoutSdk::GetFailedIndices() { return {}; }
// The return type has no room for an error, so this value does not show that the camera is
// unusable; IsValid does.
PixelFormat CameraWithoutSdk::GetCameraPixelFormat() { return PixelFormat_Default; }
// The pointer is not written, so a caller must check the code before it reads the value.
int CameraWithoutSdk::GetWidth(int*) { return Zelk_Error_CameraInvalid; }
int CameraWithoutSdk::GetHeight(int*) { return Zelk_Error_CameraInvalid; }
int CameraWithoutSdk::GetWidthMax(int*) { return Zelk_Error_CameraInvalid; }
int CameraWithoutSdk::GetHeightMax(int*) { return Zelk_Error_CameraInvalid; }
int CameraWithoutSdk::SetExposureTime(float) { return Zelk_Error_CameraInvalid; }
int CameraWithoutSdk::GetExposureTime(float*) { return Zelk_Error_CameraInvalid; }
int CameraWithoutSdk::GetExposureTimeRange(FloatRange*) { return Zelk_Error_CameraInvalid; }
int CameraWithoutSdk::OpenAutoExposureTime() { return Zelk_Error_CameraInvalid; }
int CameraWithoutSdk::CloseAutoExposureTime() { return Zelk_Error_CameraInvalid; }
// True to agree with IsPhysicallyConnected, which is false.
bool CameraWithoutSdk::IsCameraRemoved() { return true; }
int CameraWithoutSdk::SetBandwidth(float) { return Zelk_Error_CameraInvalid; }
int CameraWithoutSdk::GetBandwidth(float*) { return Zelk_Error_CameraInvalid; }
int CameraWithoutSdk::GetModelName(std::string*) { return Zelk_Error_CameraInvalid; }
int CameraWithoutSdk::GetGain(float*) { return Zelk_Error_CameraInvalid; }
int CameraWithoutSdk::SetGain(float) { return Zelk_Error_CameraInvalid; }
int CameraWithoutSdk::GetGainRange(FloatRange*) { return Zelk_Error_CameraInvalid; }
int CameraWithoutSdk::GetGamma(float*) { return Zelk_Error_CameraInvalid; }
int CameraWithoutSdk::SetGamma(float) { return Zelk_Error_CameraInvalid; }
int CameraWithoutSdk::GetGammaRange(FloatRange*) { return Zelk_Error_CameraInvalid; }
int CameraWithoutSdk::SetBalanceRatio(CameraBalanceSelector, float) { return Zelk_Error_CameraInvalid; }
int CameraWithoutSdk::GetBalanceRatio(CameraBalanceSelector, float*) { return Zelk_Error_CameraInvalid; }
int CameraWithoutSdk::GetBalanceRange(CameraBalanceSelector, FloatRange*) { return Zelk_Error_CameraInvalid; }
bool CameraWithoutSdk::CheckSupportFrameTriggerWait() { return false; }
int CameraWithoutSdk::AutoWhiteBalance(int) { return Zelk_Error_CameraInvalid; }
int CameraWithoutSdk::SetTriggerDelay(float) { return Zelk_Error_CameraInvalid; }
int CameraWithoutSdk::GetTriggerDelay(float*) { return Zelk_Error_CameraInvalid; }
int CameraWithoutSdk::SetROI(int, int, int, int) { return Zelk_Error_CameraInvalid; }
int CameraWithoutSdk::GetROI(int*, int*, int*, int*) { return Zelk_Error_CameraInvalid; }

// Starts from a zero region and returns what AdjustRoiToRange leaves in it; the limits are the
// defaults, not values read from a device.
CameraRoi CameraWithoutSdk::AdjustRoi(CameraRoi roi) {
  CameraRoi adjusted;
  AdjustRoiToRange(GetRoiRange(), roi, &adjusted);
  return adjusted;
}

// Uses the same range as AdjustRoi, so both methods judge a region by the same limits.
bool CameraWithoutSdk::CheckRoi(CameraRoi roi) { return RoiFitsRange(GetRoiRange(), roi); }
ROIRange CameraWithoutSdk::GetRoiRange() { return ROIRange{}; }
int CameraWithoutSdk::GetResultingFrameRate(float*) { return Zelk_Error_CameraInvalid; }
int CameraWithoutSdk::SetBurstFrameCount(int) { return Zelk_Error_CameraInvalid; }
bool CameraWithoutSdk::IsMaxFusionSupported() { return false; }

}  // namespace Zelk
