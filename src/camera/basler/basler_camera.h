/*
 * Gives BaslerDevice the shape of a Camera2D, with the port kind fixed at compile time so that one
 * template yields both camera classes. It keeps no state but the device: a call is passed on and
 * the device's answer comes back unchanged, apart from the few functions answered here with a
 * constant. A session runs from Open to Close; between them Capture takes a single
 * software-triggered frame, while StartGrabbing and StopGrabbing enclose a burst driven by the
 * hardware trigger line.
 */
#pragma once

#include "camera/basler/basler_device.h"
#include "camera/camera2d.h"

namespace Zelk {

// Basler USB3 and GigE cameras on the pylon SDK. Both kinds derive from Camera2D alone; the work of
// both is BaslerDevice's, which knows the kind. A Basler camera has no trigger delay, burst count,
// resulting frame rate, model-name query or camera-side maximum fusion: their setters report
// success, their getters report success and leave the output as it was.
template <BaslerPort Port>
class BaslerCamera final : public Camera2D {
 public:
  // The device stores a reference, not a copy, and reads the serial number through it at Open. It
  // is therefore given the base class's m_camera_info, which is built before m_device, and not the
  // argument, which may be gone by then.
  explicit BaslerCamera(const CameraInfo& info) : Camera2D(info), m_device(Port, m_camera_info) {}

  int Open() override { return m_device.Open(); }
  // The instant camera is destroyed whatever code comes back, so a failed Close needs no repeat.
  int Close() override { return m_device.Close(); }
  bool IsValid() override { return m_device.IsValid(); }
  bool IsOpen() override { return m_device.IsOpen(); }
  bool IsPhysicallyConnected() override { return m_device.IsPhysicallyConnected(); }
  // Blocks until a frame is filed or the capture timeout passes.
  int Capture(std::uint8_t* buffer, PixelFormat format) override { return m_device.Capture(buffer, format); }
  // Returns as soon as the handler is armed, without waiting for frames. The buffer must stay
  // alive until StopGrabbing returns, because pylon's thread fills it in the meantime.
  int StartGrabbing(PixelFormat format, std::uint8_t* buffer, int count) override {
    return m_device.StartGrabbing(format, buffer, count);
  }
  int StopGrabbing() override { return m_device.StopGrabbing(); }
  // The index lists survive StopGrabbing and can be read after it; the next Capture, StartGrabbing
  // or AutoWhiteBalance clears them.
  std::vector<int> GetGrabbedIndices() override { return m_device.GetGrabbedIndices(); }
  std::vector<int> GetFailedIndices() override { return m_device.GetFailedIndices(); }
  PixelFormat GetCameraPixelFormat() override { return m_device.GetCameraPixelFormat(); }
  int GetWidth(int* width) override { return m_device.GetWidth(width); }
  int GetHeight(int* height) override { return m_device.GetHeight(height); }
  int GetWidthMax(int* width) override { return m_device.GetWidthMax(width); }
  int GetHeightMax(int* height) override { return m_device.GetHeightMax(height); }
  int SetExposureTime(float us) override { return m_device.SetExposureTime(us); }
  int GetExposureTime(float* us) override { return m_device.GetExposureTime(us); }
  int GetExposureTimeRange(FloatRange* range) override { return m_device.GetExposureTimeRange(range); }
  int OpenAutoExposureTime() override { return m_device.OpenAutoExposureTime(); }
  int CloseAutoExposureTime() override { return m_device.CloseAutoExposureTime(); }
  // The flag has no effect for these cameras: only the region reaches the device.
  int OpenAutoWhiteBalance(const CameraRoi& roi, const bool&) override { return m_device.OpenAutoWhiteBalance(roi); }
  int CloseAutoWhiteBalance() override { return m_device.CloseAutoWhiteBalance(); }
  bool IsCameraRemoved() override { return m_device.IsCameraRemoved(); }
  int SetBandwidth(float fraction) override { return m_device.SetBandwidth(fraction); }
  int GetBandwidth(float* fraction) override { return m_device.GetBandwidth(fraction); }
  int GetModelName(std::string* name) override { return m_device.GetModelName(name); }
  int GetGain(float* gain) override { return m_device.GetGain(gain); }
  int SetGain(float gain) override { return m_device.SetGain(gain); }
  int GetGainRange(FloatRange* range) override { return m_device.GetGainRange(range); }
  int GetGamma(float* gamma) override { return m_device.GetGamma(gamma); }
  int SetGamma(float gamma) override { return m_device.SetGamma(gamma); }
  int GetGammaRange(FloatRange* range) override { return m_device.GetGammaRange(range); }
  int SetBalanceRatio(CameraBalanceSelector channel, float ratio) override {
    return m_device.SetBalanceRatio(channel, ratio);
  }
  int GetBalanceRatio(CameraBalanceSelector channel, float* ratio) override {
    return m_device.GetBalanceRatio(channel, ratio);
  }
  int GetBalanceRange(CameraBalanceSelector channel, FloatRange* range) override {
    return m_device.GetBalanceRange(channel, range);
  }
  bool CheckSupportFrameTriggerWait() override { return m_device.CheckSupportFrameTriggerWait(); }
  // Takes over the trigger source, the frame count and the index lists, so it must not run between
  // StartGrabbing and StopGrabbing.
  int AutoWhiteBalance(int times) override { return m_device.AutoWhiteBalance(times); }
  int SetTriggerDelay(float) override { return 0; }
  int GetTriggerDelay(float*) override { return 0; }
  int SetROI(int width, int height, int x, int y) override { return m_device.SetROI(width, height, x, y); }
  int GetROI(int* width, int* height, int* x, int* y) override { return m_device.GetROI(width, height, x, y); }
  CameraRoi AdjustRoi(CameraRoi roi) override { return m_device.AdjustRoi(roi); }
  bool CheckRoi(CameraRoi roi) override { return m_device.CheckRoi(roi); }
  ROIRange GetRoiRange() override { return m_device.GetRoiRange(); }
  int GetResultingFrameRate(float*) override { return 0; }
  int SetBurstFrameCount(int) override { return 0; }
  bool IsMaxFusionSupported() override { return false; }

 private:
  // As a member it is destroyed before the base class, so its reference to m_camera_info still
  // holds while its destructor closes the camera.
  BaslerDevice m_device;
};

using BaslerCameraUSB = BaslerCamera<BaslerPort::Usb>;
using BaslerCameraGigE = BaslerCamera<BaslerPort::GigE>;

}  // namespace Zelk
