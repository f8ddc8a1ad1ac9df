/*
 * Fits Hikvision cameras to the Camera2D interface by passing calls to m_core, which does the
 * device work and whose answers come back unchanged. HikCamera forwards what both links share. The
 * USB and GigE classes choose the port when they are constructed and differ in the link controls:
 * GigE forwards them to the core, while USB answers fixed values without reaching it. Checks,
 * locking and logging are therefore the core's business, and a change in camera behaviour belongs
 * there.
 */
#include "camera/hikvision/hik_camera.h"

namespace Zelk {

// The base is constructed before m_core, which is what lets the core be built from m_camera_info
// instead of the argument.
HikCamera::HikCamera(const CameraInfo& info, Hik::HikPort port) : Camera2D(info), m_core(m_camera_info, port) {}

int HikCamera::Open() { return m_core.Open(); }
int HikCamera::Close() { return m_core.Close(); }
bool HikCamera::IsValid() { return m_core.IsValid(); }
bool HikCamera::IsOpen() { return m_core.IsOpen(); }
bool HikCamera::IsPhysicallyConnected() { return m_core.IsPhysicallyConnected(); }
int HikCamera::Capture(std::uint8_t* buffer, PixelFormat format) { return m_core.Capture(buffer, format); }
// By the contract in grab_state.h frames are written from the SDK's thread after this returns, so
// the buffer must stay valid until StopGrabbing has returned.
int HikCamera::StartGrabbing(PixelFormat format, std::uint8_t* buffer, int count) {
  return m_core.StartGrabbing(format, buffer, count);
}
int HikCamera::StopGrabbing() { return m_core.StopGrabbing(); }
// The lists come back by value and can be read while a burst is still running; an index in this
// one names a frame that is already complete.
std::vector<int> HikCamera::GetGrabbedIndices() { return m_core.GetGrabbedIndices(); }
std::vector<int> HikCamera::GetFailedIndices() { return m_core.GetFailedIndices(); }
PixelFormat HikCamera::GetCameraPixelFormat() { return m_core.GetCameraPixelFormat(); }
int HikCamera::GetWidth(int* width) { return m_core.GetWidth(width); }
int HikCamera::GetHeight(int* height) { return m_core.GetHeight(height); }
int HikCamera::GetWidthMax(int* width) { return m_core.GetWidthMax(width); }
int HikCamera::GetHeightMax(int* height) { return m_core.GetHeightMax(height); }
int HikCamera::SetExposureTime(float us) { return m_core.SetExposureTime(us); }
int HikCamera::GetExposureTime(float* us) { return m_core.GetExposureTime(us); }
int HikCamera::GetExposureTimeRange(FloatRange* range) { return m_core.GetExposureTimeRange(range); }
int HikCamera::OpenAutoExposureTime() { return m_core.OpenAutoExposureTime(); }
int HikCamera::CloseAutoExposureTime() { return m_core.CloseAutoExposureTime(); }
// wide_mode is passed on to the core, whereas the Daheng class ignores that argument.
int HikCamera::OpenAutoWhiteBalance(const CameraRoi& roi, const bool& wide_mode) {
  return m_core.OpenAutoWhiteBalance(roi, wide_mode);
}
int HikCamera::CloseAutoWhiteBalance() { return m_core.CloseAutoWhiteBalance(); }
bool HikCamera::IsCameraRemoved() { return m_core.IsCameraRemoved(); }
int HikCamera::GetModelName(std::string* name) { return m_core.GetModelName(name); }
int HikCamera::GetGain(float* gain) { return m_core.GetGain(gain); }
int HikCamera::SetGain(float gain) { return m_core.SetGain(gain); }
int HikCamera::GetGainRange(FloatRange* range) { return m_core.GetGainRange(range); }
int HikCamera::GetGamma(float* gamma) { return m_core.GetGamma(gamma); }
int HikCamera::SetGamma(float gamma) { return m_core.SetGamma(gamma); }
int HikCamera::GetGammaRange(FloatRange* range) { return m_core.GetGammaRange(range); }
// The channel travels with each call, so no channel choice is kept in this class.
int HikCamera::SetBalanceRatio(CameraBalanceSelector channel, float ratio) {
  return m_core.SetBalanceRatio(channel, ratio);
}
int HikCamera::GetBalanceRatio(CameraBalanceSelector channel, float* ratio) {
  return m_core.GetBalanceRatio(channel, ratio);
}
int HikCamera::GetBalanceRange(CameraBalanceSelector channel, FloatRange* range) {
  return m_core.GetBalanceRange(channel, range);
}
bool HikCamera::CheckSupportFrameTriggerWait() { return m_core.CheckSupportFrameTriggerWait(); }
int HikCamera::AutoWhiteBalance(int times) { return m_core.AutoWhiteBalance(times); }
// Size comes before position, and all four are plain ints: a swapped pair would compile without
// complaint. The getter and the two MaxROI methods use the same order.
int HikCamera::SetROI(int width, int height, int x, int y) { return m_core.SetROI(width, height, x, y); }
int HikCamera::GetROI(int* width, int* height, int* x, int* y) { return m_core.GetROI(width, height, x, y); }
CameraRoi HikCamera::AdjustRoi(CameraRoi roi) { return m_core.AdjustRoi(roi); }
bool HikCamera::CheckRoi(CameraRoi roi) { return m_core.CheckRoi(roi); }
ROIRange HikCamera::GetRoiRange() { return m_core.GetRoiRange(); }
int HikCamera::GetResultingFrameRate(float* fps) { return m_core.GetResultingFrameRate(fps); }
ROIRange HikCamera::GetSensorRoiRange() { return m_core.GetSensorRoiRange(); }
int HikCamera::SetMaxROI(int width, int height, int x, int y) { return m_core.SetMaxROI(width, height, x, y); }
int HikCamera::GetMaxROI(int* width, int* height, int* x, int* y) { return m_core.GetMaxROI(width, height, x, y); }

// The port is fixed here for the life of the object, and the core learns of the link through this
// value.
HikCameraUSB::HikCameraUSB(const CameraInfo& info) : HikCamera(info, Hik::HikPort::USB) {}

// The USB link is the camera's own: there is no share of it to set.
int HikCameraUSB::SetBandwidth(float) { return 0; }
// Answers 0 without writing the argument, so a caller that goes on to use the fraction has to
// initialise it. GetTriggerDelay below behaves the same way.
int HikCameraUSB::GetBandwidth(float*) { return 0; }
int HikCameraUSB::SetTriggerDelay(float) { return 0; }
int HikCameraUSB::GetTriggerDelay(float*) { return 0; }
// The count is dropped: 0 here means there was nothing to do, not that a burst was set up.
int HikCameraUSB::SetBurstFrameCount(int) { return 0; }
// A fixed answer, given without asking the camera, unlike the GigE class, which leaves it to the
// core.
bool HikCameraUSB::IsMaxFusionSupported() { return false; }

HikCameraGigE::HikCameraGigE(const CameraInfo& info) : HikCamera(info, Hik::HikPort::GigE) {}

// On this link the share is real: the core turns the fraction into a delay between packets and
// answers 400 outside 0.3 to 1.0.
int HikCameraGigE::SetBandwidth(float fraction) { return m_core.SetBandwidth(fraction); }
int HikCameraGigE::GetBandwidth(float* fraction) { return m_core.GetBandwidth(fraction); }
int HikCameraGigE::SetTriggerDelay(float us) { return m_core.SetTriggerDelay(us); }
int HikCameraGigE::GetTriggerDelay(float* us) { return m_core.GetTriggerDelay(us); }
// This call, SetMaxFusion and SetImageCompressionMode stop and restart grabbing inside the core,
// so they belong between bursts rather than during one.
int HikCameraGigE::SetBurstFrameCount(int count) { return m_core.SetBurstFrameCount(count); }
int HikCameraGigE::SetMaxFusion(bool on) { return m_core.SetMaxFusion(on); }
bool HikCameraGigE::IsMaxFusionSupported() { return m_core.IsMaxFusionSupported(); }
int HikCameraGigE::SetImageCompressionMode(bool hb) { return m_core.SetImageCompressionMode(hb); }
// fps counts only when enable is true; with false the core just clears the limit.
int HikCameraGigE::SetFrameRateControl(bool enable, float fps) { return m_core.SetFrameRateControl(enable, fps); }
int HikCameraGigE::SetDynamicROIMode(int mode) { return m_core.SetDynamicROIMode(mode); }
// The arguments are non-const references that the core receives directly, so it can change them; a
// caller that needs its original values should keep a copy.
int HikCameraGigE::SetDynamicROI(std::vector<short>& lines, int& x, int& width, int& height) {
  return m_core.SetDynamicROI(lines, x, width, height);
}
// Here the results come back through pointers, which are passed on without a null check in this
// class.
int HikCameraGigE::GetDynamicROI(std::vector<short>* lines, int* x, int* width, int* height) {
  return m_core.GetDynamicROI(lines, x, width, height);
}

}  // namespace Zelk
