#pragma once

#include <pylon/BaslerUniversalInstantCamera.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camera/basler/basler_image_handler.h"
#include "camera/camera_config.h"
#include "camera/camera_info.h"
#include "camera/camera_types.h"

namespace Zelk {

// The two kinds of Basler camera; they do the same job on partly different features and texts.
enum class BaslerPort { Usb, GigE };

// One Basler camera on pylon: the instant camera while open, its grab state and image handler, and
// what the camera object keeps between calls (the cached exposure, gain and gamma, the "Default" user
// set's region as the origin and limits of this interface's region, the GigE region cache). The
// operations are those of Camera2D, each returning the program code of a pylon exception it meets.
//
// Threads: pylon's grab-loop thread runs the image handler from Open until Close, filing frames into
// the grab state under its mutex; every other call comes from the caller's thread, one at a time.
class BaslerDevice {
 public:
  BaslerDevice(BaslerPort port, const CameraInfo& info);
  ~BaslerDevice();
  BaslerDevice(const BaslerDevice&) = delete;
  BaslerDevice& operator=(const BaslerDevice&) = delete;

  int Open();
  int Close();
  bool IsValid();
  bool IsOpen();
  bool IsPhysicallyConnected();
  int Capture(std::uint8_t* buffer, PixelFormat format);
  int StartGrabbing(PixelFormat format, std::uint8_t* buffer, int count);
  int StopGrabbing();
  std::vector<int> GetGrabbedIndices();
  std::vector<int> GetFailedIndices();
  PixelFormat GetCameraPixelFormat();
  int GetWidth(int* width);
  int GetHeight(int* height);
  int GetWidthMax(int* width);
  int GetHeightMax(int* height);
  int SetExposureTime(float us);
  int GetExposureTime(float* us);
  int GetExposureTimeRange(FloatRange* range);
  int OpenAutoExposureTime();
  int CloseAutoExposureTime();
  int OpenAutoWhiteBalance(const CameraRoi& roi);
  int CloseAutoWhiteBalance();
  bool IsCameraRemoved();
  int SetBandwidth(float fraction);
  int GetBandwidth(float* fraction);
  int GetModelName(std::string* name);
  int GetGain(float* gain);
  int SetGain(float gain);
  int GetGainRange(FloatRange* range);
  int GetGamma(float* gamma);
  int SetGamma(float gamma);
  int GetGammaRange(FloatRange* range);
  int SetBalanceRatio(CameraBalanceSelector channel, float ratio);
  int GetBalanceRatio(CameraBalanceSelector channel, float* ratio);
  int GetBalanceRange(CameraBalanceSelector channel, FloatRange* range);
  bool CheckSupportFrameTriggerWait();
  int AutoWhiteBalance(int times);
  int SetROI(int width, int height, int x, int y);
  int GetROI(int* width, int* height, int* x, int* y);
  CameraRoi AdjustRoi(CameraRoi roi);
  bool CheckRoi(CameraRoi roi);
  ROIRange GetRoiRange();

 private:
  bool GigE() const { return m_port == BaslerPort::GigE; }
  // 200 when no instant camera exists, 203 when it is not open, else 0.
  int Usable();
  // Open's steps: the device by serial number, the instant camera with its fixed configuration, then
  // the buffer cell, chunks and handler, grabbing for good, the caches and the warm-up.
  int OpenDevice();
  int OpenInstantCamera();
  int StartDelivery();
  int SetDefaultSetting();
  int WarmUp();
  // The input line the board's trigger cable is on.
  const char* HardwareTriggerLine() const;
  // Arms the handler under the grab-state mutex for `count` frames with both lists cleared; ArmInto
  // also sets the destination buffer and its layout under the same lock.
  void Arm(TriggerMode mode, int count);
  void ArmInto(std::uint8_t* buffer, PixelFormat format, TriggerMode mode, int count);
  // The GigE stream's four counters, logged under `function`.
  void LogStreamStatistics(const char* function);
  void DestroyInstantCamera();
  // The exposure feature this class looks at first, then the other; null when the camera has neither.
  const char* ExposureFeatureToWrite();
  const char* ExposureFeatureToRead();
  // Older GigE models carry their gain as whole raw steps ("GainRaw") instead of "Gain".
  bool RawGain() const { return GigE() && !m_is_a2_model; }
  // "BalanceWhiteAuto" off and the ratio selector on `channel`: 401 on a mono camera, 402 (logging
  // `unknown` on GigE) for a channel that is none of the three.
  int SelectBalanceChannel(const char* function, CameraBalanceSelector channel, const char* unknown);

  const BaslerPort m_port;
  const CameraInfo& m_info;
  std::unique_ptr<Pylon::CBaslerUniversalInstantCamera> m_camera;
  GenApi::INodeMap* m_node_map = nullptr;
  // Registered with Cleanup_Delete: pylon deletes it with the instant camera.
  Pylon::CSaveImageHandler* m_handler = nullptr;
  std::unique_ptr<std::uint8_t*> m_buffer_cell;
  CameraConfig m_config;
  bool m_is_a2_model = false;
  std::string m_model_name;
  float m_exposure = 0.0f;
  float m_gain = 0.0f;
  float m_gamma = 0.0f;
  int m_base_offset_x = 0;
  int m_base_offset_y = 0;
  int m_default_width = 0;
  int m_default_height = 0;
  CameraRoi m_roi_cache;
  // This GigE camera was counted among the open GigE cameras, so its Close takes it out again.
  bool m_counted_open_gige = false;
};

}  // namespace Zelk
