#include "camera/hikvision/hik_camera.h"

namespace Zelk {

HikCameraUSB::HikCameraUSB(const CameraInfo& info) : Camera2D(info), m_core(m_camera_info, Hik::HikPort::USB) {}

int HikCameraUSB::Open() { return m_core.Open(); }
int HikCameraUSB::Close() { return m_core.Close(); }
bool HikCameraUSB::IsValid() { return m_core.IsValid(); }
bool HikCameraUSB::IsOpen() { return m_core.IsOpen(); }
bool HikCameraUSB::IsPhysicallyConnected() { return m_core.IsPhysicallyConnected(); }
int HikCameraUSB::Capture(std::uint8_t* buffer, PixelFormat format) { return m_core.Capture(buffer, format); }
int HikCameraUSB::StartGrabbing(PixelFormat format, std::uint8_t* buffer, int count) {
  return m_core.StartGrabbing(format, buffer, count);
}
int HikCameraUSB::StopGrabbing() { return m_core.StopGrabbing(); }
std::vector<int> HikCameraUSB::GetGrabbedIndices() { return m_core.GetGrabbedIndices(); }
std::vector<int> HikCameraUSB::GetFailedIndices() { return m_core.GetFailedIndices(); }
PixelFormat HikCameraUSB::GetCameraPixelFormat() { return m_core.GetCameraPixelFormat(); }
int HikCameraUSB::GetWidth(int* width) { return m_core.GetWidth(width); }
int HikCameraUSB::GetHeight(int* height) { return m_core.GetHeight(height); }
int HikCameraUSB::GetWidthMax(int* width) { return m_core.GetWidthMax(width); }
int HikCameraUSB::GetHeightMax(int* height) { return m_core.GetHeightMax(height); }
int HikCameraUSB::SetExposureTime(float us) { return m_core.SetExposureTime(us); }
int HikCameraUSB::GetExposureTime(float* us) { return m_core.GetExposureTime(us); }
int HikCameraUSB::GetExposureTimeRange(FloatRange* range) { return m_core.GetExposureTimeRange(range); }
int HikCameraUSB::OpenAutoExposureTime() { return m_core.OpenAutoExposureTime(); }
int HikCameraUSB::CloseAutoExposureTime() { return m_core.CloseAutoExposureTime(); }
int HikCameraUSB::OpenAutoWhiteBalance(const CameraRoi& roi, const bool& wide_mode) {
  return m_core.OpenAutoWhiteBalance(roi, wide_mode);
}
int HikCameraUSB::CloseAutoWhiteBalance() { return m_core.CloseAutoWhiteBalance(); }
bool HikCameraUSB::IsCameraRemoved() { return m_core.IsCameraRemoved(); }
// The USB link is the camera's own: there is no share of it to set.
int HikCameraUSB::SetBandwidth(float) { return 0; }
int HikCameraUSB::GetBandwidth(float*) { return 0; }
int HikCameraUSB::GetModelName(std::string* name) { return m_core.GetModelName(name); }
int HikCameraUSB::GetGain(float* gain) { return m_core.GetGain(gain); }
int HikCameraUSB::SetGain(float gain) { return m_core.SetGain(gain); }
int HikCameraUSB::GetGainRange(FloatRange* range) { return m_core.GetGainRange(range); }
int HikCameraUSB::GetGamma(float* gamma) { return m_core.GetGamma(gamma); }
int HikCameraUSB::SetGamma(float gamma) { return m_core.SetGamma(gamma); }
int HikCameraUSB::GetGammaRange(FloatRange* range) { return m_core.GetGammaRange(range); }
int HikCameraUSB::SetBalanceRatio(CameraBalanceSelector channel, float ratio) {
  return m_core.SetBalanceRatio(channel, ratio);
}
int HikCameraUSB::GetBalanceRatio(CameraBalanceSelector channel, float* ratio) {
  return m_core.GetBalanceRatio(channel, ratio);
}
int HikCameraUSB::GetBalanceRange(CameraBalanceSelector channel, FloatRange* range) {
  return m_core.GetBalanceRange(channel, range);
}
bool HikCameraUSB::CheckSupportFrameTriggerWait() { return m_core.CheckSupportFrameTriggerWait(); }
int HikCameraUSB::AutoWhiteBalance(int times) { return m_core.AutoWhiteBalance(times); }
int HikCameraUSB::SetTriggerDelay(float) { return 0; }
int HikCameraUSB::GetTriggerDelay(float*) { return 0; }
int HikCameraUSB::SetROI(int width, int height, int x, int y) { return m_core.SetROI(width, height, x, y); }
int HikCameraUSB::GetROI(int* width, int* height, int* x, int* y) { return m_core.GetROI(width, height, x, y); }
CameraRoi HikCameraUSB::AdjustRoi(CameraRoi roi) { return m_core.AdjustRoi(roi); }
bool HikCameraUSB::CheckRoi(CameraRoi roi) { return m_core.CheckRoi(roi); }
ROIRange HikCameraUSB::GetRoiRange() { return m_core.GetRoiRange(); }
int HikCameraUSB::GetResultingFrameRate(float* fps) { return m_core.GetResultingFrameRate(fps); }
int HikCameraUSB::SetBurstFrameCount(int) { return 0; }
bool HikCameraUSB::IsMaxFusionSupported() { return false; }
ROIRange HikCameraUSB::GetSensorRoiRange() { return m_core.GetSensorRoiRange(); }
int HikCameraUSB::SetMaxROI(int width, int height, int x, int y) { return m_core.SetMaxROI(width, height, x, y); }
int HikCameraUSB::GetMaxROI(int* width, int* height, int* x, int* y) { return m_core.GetMaxROI(width, height, x, y); }

HikCameraGigE::HikCameraGigE(const CameraInfo& info) : Camera2D(info), m_core(m_camera_info, Hik::HikPort::GigE) {}

int HikCameraGigE::Open() { return m_core.Open(); }
int HikCameraGigE::Close() { return m_core.Close(); }
bool HikCameraGigE::IsValid() { return m_core.IsValid(); }
bool HikCameraGigE::IsOpen() { return m_core.IsOpen(); }
bool HikCameraGigE::IsPhysicallyConnected() { return m_core.IsPhysicallyConnected(); }
int HikCameraGigE::Capture(std::uint8_t* buffer, PixelFormat format) { return m_core.Capture(buffer, format); }
int HikCameraGigE::StartGrabbing(PixelFormat format, std::uint8_t* buffer, int count) {
  return m_core.StartGrabbing(format, buffer, count);
}
int HikCameraGigE::StopGrabbing() { return m_core.StopGrabbing(); }
std::vector<int> HikCameraGigE::GetGrabbedIndices() { return m_core.GetGrabbedIndices(); }
std::vector<int> HikCameraGigE::GetFailedIndices() { return m_core.GetFailedIndices(); }
PixelFormat HikCameraGigE::GetCameraPixelFormat() { return m_core.GetCameraPixelFormat(); }
int HikCameraGigE::GetWidth(int* width) { return m_core.GetWidth(width); }
int HikCameraGigE::GetHeight(int* height) { return m_core.GetHeight(height); }
int HikCameraGigE::GetWidthMax(int* width) { return m_core.GetWidthMax(width); }
int HikCameraGigE::GetHeightMax(int* height) { return m_core.GetHeightMax(height); }
int HikCameraGigE::SetExposureTime(float us) { return m_core.SetExposureTime(us); }
int HikCameraGigE::GetExposureTime(float* us) { return m_core.GetExposureTime(us); }
int HikCameraGigE::GetExposureTimeRange(FloatRange* range) { return m_core.GetExposureTimeRange(range); }
int HikCameraGigE::OpenAutoExposureTime() { return m_core.OpenAutoExposureTime(); }
int HikCameraGigE::CloseAutoExposureTime() { return m_core.CloseAutoExposureTime(); }
int HikCameraGigE::OpenAutoWhiteBalance(const CameraRoi& roi, const bool& wide_mode) {
  return m_core.OpenAutoWhiteBalance(roi, wide_mode);
}
int HikCameraGigE::CloseAutoWhiteBalance() { return m_core.CloseAutoWhiteBalance(); }
bool HikCameraGigE::IsCameraRemoved() { return m_core.IsCameraRemoved(); }
int HikCameraGigE::SetBandwidth(float fraction) { return m_core.SetBandwidth(fraction); }
int HikCameraGigE::GetBandwidth(float* fraction) { return m_core.GetBandwidth(fraction); }
int HikCameraGigE::GetModelName(std::string* name) { return m_core.GetModelName(name); }
int HikCameraGigE::GetGain(float* gain) { return m_core.GetGain(gain); }
int HikCameraGigE::SetGain(float gain) { return m_core.SetGain(gain); }
int HikCameraGigE::GetGainRange(FloatRange* range) { return m_core.GetGainRange(range); }
int HikCameraGigE::GetGamma(float* gamma) { return m_core.GetGamma(gamma); }
int HikCameraGigE::SetGamma(float gamma) { return m_core.SetGamma(gamma); }
int HikCameraGigE::GetGammaRange(FloatRange* range) { return m_core.GetGammaRange(range); }
int HikCameraGigE::SetBalanceRatio(CameraBalanceSelector channel, float ratio) {
  return m_core.SetBalanceRatio(channel, ratio);
}
int HikCameraGigE::GetBalanceRatio(CameraBalanceSelector channel, float* ratio) {
  return m_core.GetBalanceRatio(channel, ratio);
}
int HikCameraGigE::GetBalanceRange(CameraBalanceSelector channel, FloatRange* range) {
  return m_core.GetBalanceRange(channel, range);
}
bool HikCameraGigE::CheckSupportFrameTriggerWait() { return m_core.CheckSupportFrameTriggerWait(); }
int HikCameraGigE::AutoWhiteBalance(int times) { return m_core.AutoWhiteBalance(times); }
int HikCameraGigE::SetTriggerDelay(float us) { return m_core.SetTriggerDelay(us); }
int HikCameraGigE::GetTriggerDelay(float* us) { return m_core.GetTriggerDelay(us); }
int HikCameraGigE::SetROI(int width, int height, int x, int y) { return m_core.SetROI(width, height, x, y); }
int HikCameraGigE::GetROI(int* width, int* height, int* x, int* y) { return m_core.GetROI(width, height, x, y); }
CameraRoi HikCameraGigE::AdjustRoi(CameraRoi roi) { return m_core.AdjustRoi(roi); }
bool HikCameraGigE::CheckRoi(CameraRoi roi) { return m_core.CheckRoi(roi); }
ROIRange HikCameraGigE::GetRoiRange() { return m_core.GetRoiRange(); }
int HikCameraGigE::GetResultingFrameRate(float* fps) { return m_core.GetResultingFrameRate(fps); }
int HikCameraGigE::SetBurstFrameCount(int count) { return m_core.SetBurstFrameCount(count); }
int HikCameraGigE::SetMaxFusion(bool on) { return m_core.SetMaxFusion(on); }
bool HikCameraGigE::IsMaxFusionSupported() { return m_core.IsMaxFusionSupported(); }
int HikCameraGigE::SetImageCompressionMode(bool hb) { return m_core.SetImageCompressionMode(hb); }
int HikCameraGigE::SetFrameRateControl(bool enable, float fps) { return m_core.SetFrameRateControl(enable, fps); }
ROIRange HikCameraGigE::GetSensorRoiRange() { return m_core.GetSensorRoiRange(); }
int HikCameraGigE::SetMaxROI(int width, int height, int x, int y) { return m_core.SetMaxROI(width, height, x, y); }
int HikCameraGigE::GetMaxROI(int* width, int* height, int* x, int* y) { return m_core.GetMaxROI(width, height, x, y); }
int HikCameraGigE::SetDynamicROIMode(int mode) { return m_core.SetDynamicROIMode(mode); }
int HikCameraGigE::SetDynamicROI(std::vector<short>& lines, int& x, int& width, int& height) {
  return m_core.SetDynamicROI(lines, x, width, height);
}
int HikCameraGigE::GetDynamicROI(std::vector<short>* lines, int* x, int* width, int* height) {
  return m_core.GetDynamicROI(lines, x, width, height);
}

}  // namespace Zelk
