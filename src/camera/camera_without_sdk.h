#pragma once

#include "camera/camera2d.h"

namespace Zelk {

// A camera object whose vendor SDK is not bound in: it holds no SDK object, so it is neither valid
// nor open. Open answers 214 (no device can be found), every other operation 200 ("Camera
// invalid!"), the flags false (IsCameraRemoved true), the lists empty, the ranges the defaults.
class CameraWithoutSdk : public Camera2D {
 public:
  explicit CameraWithoutSdk(const CameraInfo& info) : Camera2D(info) {}

  int Open() override;
  int Close() override;
  bool IsValid() override;
  bool IsOpen() override;
  bool IsPhysicallyConnected() override;
  int Capture(std::uint8_t* buffer, PixelFormat format) override;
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
  bool IsCameraRemoved() override;
  int SetBandwidth(float fraction) override;
  int GetBandwidth(float* fraction) override;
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
  bool CheckSupportFrameTriggerWait() override;
  int AutoWhiteBalance(int times) override;
  int SetTriggerDelay(float us) override;
  int GetTriggerDelay(float* us) override;
  int SetROI(int width, int height, int x, int y) override;
  int GetROI(int* width, int* height, int* x, int* y) override;
  CameraRoi AdjustRoi(CameraRoi roi) override;
  bool CheckRoi(CameraRoi roi) override;
  ROIRange GetRoiRange() override;
  int GetResultingFrameRate(float* fps) override;
  int SetBurstFrameCount(int count) override;
  bool IsMaxFusionSupported() override;
};

}  // namespace Zelk
