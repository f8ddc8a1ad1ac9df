#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "camera/camera_info.h"
#include "camera/camera_types.h"

namespace Zelk {

// The abstract 2D camera. Acquisition, the Camera handle and the device models drive every camera
// through it and never see the vendor; CameraCreate (camera_factory.h) builds the backends. Codes:
// 0 success, 501 when the backend does not offer the operation; state queries answer flags, and
// the frame-index lists come back as copies taken under the camera's grab-state mutex.
// Exposure and trigger delay are microseconds, bandwidth a fraction of the link, gain and gamma the
// camera's own units. The operations keep this order: it is the order of the virtual table.
class Camera2D {
 public:
  explicit Camera2D(const CameraInfo& info);
  virtual ~Camera2D();
  Camera2D(const Camera2D&) = delete;
  Camera2D& operator=(const Camera2D&) = delete;

  // Finds the device by the serial number, opens it, applies the backend's default configuration
  // and makes frames deliverable.
  virtual int Open() = 0;
  // Stops acquisition and releases the device; the object can be opened again.
  virtual int Close() = 0;
  virtual bool IsValid() = 0;
  virtual bool IsOpen() = 0;
  // The open camera still answers a read of its exposure time.
  virtual bool IsPhysicallyConnected() = 0;
  // One software-triggered frame into buffer (grab_state.h has the shared wait).
  virtual int Capture(std::uint8_t* buffer, PixelFormat format) = 0;
  // Arms a hardware-triggered burst of count frames into buffer; frames arrive on the delivery thread.
  virtual int StartGrabbing(PixelFormat format, std::uint8_t* buffer, int count) = 0;
  // Ends the burst: once it returns, nothing more is written into the buffer.
  virtual int StopGrabbing() = 0;
  virtual std::vector<int> GetGrabbedIndices() = 0;
  virtual std::vector<int> GetFailedIndices() = 0;
  // PixelFormat_BGR for a colour (Bayer) camera, PixelFormat_Mono for a mono one, 0 when unknown.
  virtual PixelFormat GetCameraPixelFormat() = 0;
  virtual int GetWidth(int* width) = 0;
  virtual int GetHeight(int* height) = 0;
  virtual int GetWidthMax(int* width) = 0;
  virtual int GetHeightMax(int* height) = 0;
  virtual int SetExposureTime(float us) = 0;
  virtual int GetExposureTime(float* us) = 0;
  // Limited to kExposureMinUs .. kExposureMaxUs (exposure_rules.h).
  virtual int GetExposureTimeRange(FloatRange* range) = 0;
  virtual int OpenAutoExposureTime() = 0;
  virtual int CloseAutoExposureTime() = 0;
  // Continuous automatic white balance measured over AdjustRoi(roi); wide_mode picks the wide
  // colour-temperature range where a camera has one.
  virtual int OpenAutoWhiteBalance(const CameraRoi& roi, const bool& wide_mode);
  virtual int CloseAutoWhiteBalance();
  virtual bool IsCameraRemoved() = 0;
  virtual int SetBandwidth(float fraction) = 0;
  virtual int GetBandwidth(float* fraction) = 0;
  virtual int GetModelName(std::string* name) = 0;
  virtual int GetGain(float* gain) = 0;
  virtual int SetGain(float gain) = 0;
  virtual int GetGainRange(FloatRange* range) = 0;
  virtual int GetGamma(float* gamma) = 0;
  virtual int SetGamma(float gamma) = 0;
  virtual int GetGammaRange(FloatRange* range) = 0;
  virtual int SetBalanceRatio(CameraBalanceSelector channel, float ratio) = 0;
  virtual int GetBalanceRatio(CameraBalanceSelector channel, float* ratio) = 0;
  virtual int GetBalanceRange(CameraBalanceSelector channel, FloatRange* range) = 0;
  // The camera can signal on an output line that it waits for a frame trigger.
  virtual bool CheckSupportFrameTriggerWait() = 0;
  // One-shot white balance over `times` software-triggered frames.
  virtual int AutoWhiteBalance(int times) = 0;
  virtual int SetTriggerDelay(float us) = 0;
  virtual int GetTriggerDelay(float* us) = 0;
  virtual int SetROI(int width, int height, int x, int y) = 0;
  virtual int GetROI(int* width, int* height, int* x, int* y) = 0;
  // The region rules of roi_rules.h over GetRoiRange().
  virtual CameraRoi AdjustRoi(CameraRoi roi) = 0;
  virtual bool CheckRoi(CameraRoi roi) = 0;
  virtual ROIRange GetRoiRange() = 0;
  virtual int GetResultingFrameRate(float* fps) = 0;
  // Frames the camera takes per trigger.
  virtual int SetBurstFrameCount(int count) = 0;
  // The camera fuses a burst into one frame by the per-pixel maximum.
  virtual int SetMaxFusion(bool on);
  virtual bool IsMaxFusionSupported() = 0;
  // The camera's HB transfer compression.
  virtual int SetImageCompressionMode(bool hb);
  virtual int SetFrameRateControl(bool enable, float fps);
  // Steps and limits of the whole sensor.
  virtual ROIRange GetSensorRoiRange();
  // The maximum region kept in the camera's memory.
  virtual int SetMaxROI(int width, int height, int x, int y);
  virtual int GetMaxROI(int* width, int* height, int* x, int* y);
  // The per-line (dynamic) region of interest.
  virtual int SetDynamicROIMode(int mode);
  virtual int SetDynamicROI(std::vector<short>& lines, int& x, int& width, int& height);
  virtual int GetDynamicROI(std::vector<short>* lines, int* x, int* width, int* height);

  const CameraInfo& GetCameraInfo() const { return m_camera_info; }

 protected:
  CameraInfo m_camera_info;
};

}  // namespace Zelk
