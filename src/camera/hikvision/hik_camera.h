/*
 * Gives a Hikvision camera the Camera2D interface on either link. The shared base owns one
 * Hik::HikCameraCore by value, which holds the SDK handle, the open flag and the frame thread, and
 * the derived classes add the controls whose answer depends on the link. The port is fixed for the
 * core's whole life. A camera has to be opened before it is captured from or grabbed: without an
 * SDK handle both answer 200, and 203 when it is not open.
 */
#pragma once

#include "camera/camera2d.h"
#include "camera/hikvision/hik_camera_core.h"

namespace Zelk {

// What both Hikvision classes answer alike: every operation the camera core serves on either link.
class HikCamera : public Camera2D {
 public:
  int Open() override;
  int Close() override;
  bool IsValid() override;
  bool IsOpen() override;
  bool IsPhysicallyConnected() override;
  // Blocks until the one software-triggered frame is filed or the capture timeout passes; a null
  // buffer gives 417.
  int Capture(std::uint8_t* buffer, PixelFormat format) override;
  // Returns as soon as the grab is armed. The core keeps the pointer itself and its thread
  // delivers the frames later, so the buffer must stay allocated until the grab completes or
  // StopGrabbing returns.
  int StartGrabbing(PixelFormat format, std::uint8_t* buffer, int count) override;
  int StopGrabbing() override;
  std::vector<int> GetGrabbedIndices() override;
  std::vector<int> GetFailedIndices() override;
  PixelFormat GetCameraPixelFormat() override;
  int GetWidth(int* width) override;
  int GetHeight(int* height) override;
  int GetWidthMax(int* width) override;
  int GetHeightMax(int* height) override;
  int SetExposureTime(float us) override;
  int GetExposureTime(float* us) override;
  int GetExposureTimeRange(FloatRange* range) override;
  int OpenAutoExposureTime() override;
  int CloseAutoExposureTime() override;
  int OpenAutoWhiteBalance(const CameraRoi& roi, const bool& wide_mode) override;
  int CloseAutoWhiteBalance() override;
  bool IsCameraRemoved() override;
  int GetModelName(std::string* name) override;
  int GetGain(float* gain) override;
  int SetGain(float gain) override;
  int GetGainRange(FloatRange* range) override;
  int GetGamma(float* gamma) override;
  int SetGamma(float gamma) override;
  int GetGammaRange(FloatRange* range) override;
  int SetBalanceRatio(CameraBalanceSelector channel, float ratio) override;
  int GetBalanceRatio(CameraBalanceSelector channel, float* ratio) override;
  int GetBalanceRange(CameraBalanceSelector channel, FloatRange* range) override;
  // Turns false once an open had to fall back from FrameTriggerWait to the other strobe source.
  bool CheckSupportFrameTriggerWait() override;
  int AutoWhiteBalance(int times) override;
  int SetROI(int width, int height, int x, int y) override;
  int GetROI(int* width, int* height, int* x, int* y) override;
  CameraRoi AdjustRoi(CameraRoi roi) override;
  bool CheckRoi(CameraRoi roi) override;
  ROIRange GetRoiRange() override;
  int GetResultingFrameRate(float* fps) override;
  ROIRange GetSensorRoiRange() override;
  int SetMaxROI(int width, int height, int x, int y) override;
  int GetMaxROI(int* width, int* height, int* x, int* y) override;

 protected:
  // Protected, so the derived class picks the link and a caller cannot.
  HikCamera(const CameraInfo& info, Hik::HikPort port);

  // The core cannot be copied, so neither can a camera object. It stores its CameraInfo by
  // reference, so the one it is built with has to outlive it.
  Hik::HikCameraCore m_core;
};

// Hikvision USB3 cameras on the MvCameraControl SDK. The GigE-only controls answer without touching
// the camera: bandwidth, trigger delay and burst count 0, maximum fusion, compression, frame-rate
// control and the dynamic ROI not offered (501).
class HikCameraUSB : public HikCamera {
 public:
  explicit HikCameraUSB(const CameraInfo& info);

  int SetBandwidth(float fraction) override;
  int GetBandwidth(float* fraction) override;
  int SetTriggerDelay(float us) override;
  int GetTriggerDelay(float* us) override;
  int SetBurstFrameCount(int count) override;
  bool IsMaxFusionSupported() override;
};

// Hikvision GigE cameras on the MvCameraControl SDK.
class HikCameraGigE : public HikCamera {
 public:
  explicit HikCameraGigE(const CameraInfo& info);

  int SetBandwidth(float fraction) override;
  int GetBandwidth(float* fraction) override;
  int SetTriggerDelay(float us) override;
  int GetTriggerDelay(float* us) override;
  int SetBurstFrameCount(int count) override;
  int SetMaxFusion(bool on) override;
  // True only after an open in which the camera accepted the MaxFusionEnable write.
  bool IsMaxFusionSupported() override;
  int SetImageCompressionMode(bool hb) override;
  int SetFrameRateControl(bool enable, float fps) override;
  int SetDynamicROIMode(int mode) override;
  int SetDynamicROI(std::vector<short>& lines, int& x, int& width, int& height) override;
  int GetDynamicROI(std::vector<short>* lines, int* x, int* width, int* height) override;
};

}  // namespace Zelk
