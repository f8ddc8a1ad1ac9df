#pragma once

#include <GxIAPI.h>

#include <memory>
#include <string>
#include <vector>

#include "camera/camera2d.h"
#include "camera/daheng/daheng_grab_record.h"

namespace Zelk {

// Daheng USB3 cameras on the GxIAPI library. Open finds the device by serial number in the library's
// list, opens it with control access, configures it for triggered acquisition and keeps it acquiring
// until Close; the library calls OnFrameCallbackFun on its own thread for every frame, and the grab
// record decides whether a frame is stored. Library refusals become codes through ParseDahengError.
// A Daheng camera has no gamma, trigger delay, burst count or resulting frame rate here: those
// report success without touching the camera (the gamma range 401).
class DahengCamera final : public Camera2D {
 public:
  // Initialises the library; throws std::runtime_error ("init daheng camera failed") when it cannot.
  explicit DahengCamera(const CameraInfo& info);
  ~DahengCamera() override;

  // The Daheng devices present, in the library's order (manufacturer 3, port type by device class,
  // serial number and model name); empty when the library cannot be initialised or lists none.
  static void ListCameras(std::vector<CameraInfo>& cameras);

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
  int OpenAutoWhiteBalance(const CameraRoi& roi, const bool& wide_mode) override;
  int CloseAutoWhiteBalance() override;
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

 private:
  int _SetDefaultConfig();
  // Arms the grab record for `count` frames into buffer, the trigger source software or the wired line.
  int StartGrab(std::uint8_t* buffer, int count, PixelFormat format, bool hardware);
  // 401 with its log line under `function` unless the camera is a colour camera.
  int CheckColour(const char* function);
  struct Region {
    std::int64_t offset_x = 0;
    std::int64_t offset_y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
  };
  // The region as the camera has it now, and writing one (offsets 0 first, so any size fits).
  int ReadRegion(Region* region);
  int WriteRegion(const Region& region);
  void SetTargetCount(std::uint64_t count);
  std::size_t FiledFrames();

  GX_DEV_HANDLE m_device = nullptr;
  std::string m_opened_serial;
  std::string m_model_name;
  bool m_colour = false;
  bool m_frame_trigger_wait = false;
  float m_exposure = 0.0f;
  float m_gain = 0.0f;
  std::unique_ptr<DahengGrabRecord> m_grab;
};

}  // namespace Zelk
