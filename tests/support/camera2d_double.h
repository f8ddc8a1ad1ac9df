#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "camera/camera2d.h"
#include "camera/camera_config.h"
#include "camera/exposure_rules.h"
#include "camera/grab_state.h"
#include "camera/pixel_conversion.h"
#include "camera/roi_rules.h"
#include "foundation/error_codes.h"

namespace Zelk {
namespace Testing {

// A Camera2D that lives in memory, for fast tests of the layers above the cameras. It keeps its
// settings in plain fields, meets the grab contract through the shared helpers of grab_state.h and
// converts frames as a backend does. DeliverFrame plays the SDK's delivery thread; a software
// trigger hands the frame queued for it over on a thread of its own. The operations the base class
// answers (501, the default sensor range) are left to it.
class Camera2DDouble : public Camera2D {
 public:
  // A frame without a position of its own lands at its arrival position in the grab.
  static constexpr int kArrivalPosition = std::numeric_limits<int>::min();

  // A frame as the SDK hands it over: Mono 8 on a mono camera, Bayer RG 8 on a colour one.
  struct Frame {
    std::vector<std::uint8_t> bytes;
    int width = 0;
    int height = 0;
    bool complete = true;
    int position = kArrivalPosition;  // burst position
  };

  explicit Camera2DDouble(const CameraInfo& info = CameraInfo{}, bool colour = false, int width_max = 8,
                          int height_max = 6)
      : Camera2D(info), colour(colour) {
    roi_range.width_max = width_max;
    roi_range.height_max = height_max;
    ReserveFrameIndices(config_);
  }
  ~Camera2DDouble() override { JoinTrigger(); }

  // Knobs and observations of the test.
  bool colour;
  bool valid = true;
  ROIRange roi_range;
  FloatRange camera_exposure_range{6000.0f, 20.0f, 1000000.0f};
  float exposure_us = 6000.0f;
  float gain = 0.0f;
  float gamma = 1.0f;
  float bandwidth = 1.0f;
  float trigger_delay_us = 0.0f;
  bool frame_trigger_wait = true;
  int exposure_writes = 0;  // how often SetExposureTime reached the camera
  std::chrono::milliseconds capture_timeout = kCaptureTimeout;
  std::function<void()> while_storing;  // runs under the grab-state mutex just before a frame is written

  // What the next software trigger delivers; without one the trigger gets no frame.
  void QueueSoftwareFrame(Frame frame) {
    software_frame_ = std::move(frame);
    has_software_frame_ = true;
  }

  // A frame of the current size filled with `value`.
  Frame FilledFrame(std::uint8_t value, bool complete = true) {
    Frame frame{std::vector<std::uint8_t>(static_cast<std::size_t>(config_.width) * config_.height, value),
                config_.width, config_.height, complete};
    return frame;
  }

  // Files one frame as the delivery thread would, holding the grab-state mutex for all of it.
  void DeliverFrame(const Frame& frame) {
    std::lock_guard<std::mutex> lock(config_.mutex);
    if (mode_ == TriggerMode_Idle) return;
    const int arrival = static_cast<int>(config_.grabbed_indices.size() + config_.failed_indices.size());
    const int position = frame.position == kArrivalPosition ? arrival : frame.position;
    FileFrame(config_, config_.target_count, position, position, frame.complete,
              [&](int slot) { return mode_ == TriggerMode_Count || Store(frame, slot); });
  }

  int Open() override {
    if (!valid) return Zelk_Error_CameraInvalid;
    open_ = true;
    config_.width = config_.width_max = roi_range.width_max;
    config_.height = config_.height_max = roi_range.height_max;
    config_.channels = colour ? 3 : 1;
    return Zelk_Error_OK;
  }
  int Close() override {
    open_ = false;
    return Zelk_Error_OK;
  }
  bool IsValid() override { return valid; }
  bool IsOpen() override { return open_; }
  bool IsPhysicallyConnected() override { return open_; }

  int Capture(std::uint8_t* buffer, PixelFormat format) override {
    if (const int refused = Usable(buffer)) return refused;
    if (format == PixelFormat_Default && colour) format = PixelFormat_BGR;
    Arm(TriggerMode_Single, format, buffer, 1);
    SoftwareTrigger();
    const bool arrived = PollEveryMillisecond([this] { return FiledFrameCount(config_) >= 1; }, capture_timeout);
    std::lock_guard<std::mutex> lock(config_.mutex);
    mode_ = TriggerMode_Idle;  // stop storing before the caller gets its buffer back
    if (!config_.failed_indices.empty()) return Zelk_Error_GeneralError;
    ClearFrameIndices(config_);
    return arrived ? Zelk_Error_OK : Zelk_Error_CameraTimeout;
  }
  int StartGrabbing(PixelFormat format, std::uint8_t* buffer, int count) override {
    if (const int refused = Usable(buffer)) return refused;
    Arm(TriggerMode_Burst, format, buffer, count);
    return Zelk_Error_OK;
  }
  int StopGrabbing() override {
    if (!open_) return Zelk_Error_CameraNotOpen;
    std::lock_guard<std::mutex> lock(config_.mutex);
    mode_ = TriggerMode_Idle;
    return config_.failed_indices.empty() ? Zelk_Error_OK : 207;
  }
  std::vector<int> GetGrabbedIndices() override { return CopyGrabbedIndices(config_); }
  std::vector<int> GetFailedIndices() override { return CopyFailedIndices(config_); }
  PixelFormat GetCameraPixelFormat() override {
    if (!open_) return PixelFormat_Default;
    return colour ? PixelFormat_BGR : PixelFormat_Mono;
  }
  int GetWidth(int* width) override { return Read(config_.width, width); }
  int GetHeight(int* height) override { return Read(config_.height, height); }
  int GetWidthMax(int* width) override { return Read(config_.width_max, width); }
  int GetHeightMax(int* height) override { return Read(config_.height_max, height); }
  int SetExposureTime(float us) override {
    if (IsAlreadySet(exposure_us, us)) return Zelk_Error_OK;
    if (!open_) return Zelk_Error_CameraNotOpen;
    ++exposure_writes;
    exposure_us = us;
    return Zelk_Error_OK;
  }
  int GetExposureTime(float* us) override { return Read(exposure_us, us); }
  int GetExposureTimeRange(FloatRange* range) override {
    if (!open_) return Zelk_Error_CameraNotOpen;
    range->min = camera_exposure_range.min;
    range->max = camera_exposure_range.max;
    LimitExposureRange(range);
    return Zelk_Error_OK;
  }
  int OpenAutoExposureTime() override { return open_ ? Zelk_Error_OK : Zelk_Error_CameraNotOpen; }
  int CloseAutoExposureTime() override { return open_ ? Zelk_Error_OK : Zelk_Error_CameraNotOpen; }
  bool IsCameraRemoved() override { return !open_; }
  int SetBandwidth(float fraction) override {
    if (fraction < 0.3f || fraction > 1.0f) return Zelk_Error_OutOfRange;
    return Write(&bandwidth, fraction);
  }
  int GetBandwidth(float* fraction) override { return Read(bandwidth, fraction); }
  int GetModelName(std::string* name) override { return Read(m_camera_info.model_name, name); }
  int GetGain(float* value) override { return Read(gain, value); }
  int SetGain(float value) override { return IsAlreadySet(gain, value) ? Zelk_Error_OK : Write(&gain, value); }
  int GetGainRange(FloatRange* range) override { return Limits(0.0f, 24.0f, range); }
  int GetGamma(float* value) override { return Read(gamma, value); }
  int SetGamma(float value) override { return IsAlreadySet(gamma, value) ? Zelk_Error_OK : Write(&gamma, value); }
  int GetGammaRange(FloatRange* range) override { return Limits(0.0f, 4.0f, range); }
  int SetBalanceRatio(CameraBalanceSelector, float) override { return ColourOnly(); }
  int GetBalanceRatio(CameraBalanceSelector, float*) override { return ColourOnly(); }
  int GetBalanceRange(CameraBalanceSelector, FloatRange*) override { return ColourOnly(); }
  bool CheckSupportFrameTriggerWait() override { return frame_trigger_wait; }
  int AutoWhiteBalance(int) override { return ColourOnly(); }
  int SetTriggerDelay(float us) override { return Write(&trigger_delay_us, us); }
  int GetTriggerDelay(float* us) override { return Read(trigger_delay_us, us); }
  int SetROI(int width, int height, int x, int y) override {
    if (!open_) return Zelk_Error_CameraNotOpen;
    if (!CheckRoi(CameraRoi{x, y, width, height, false})) return Zelk_Error_OutOfRange;
    config_.width = width;
    config_.height = height;
    roi_x_ = x;
    roi_y_ = y;
    return Zelk_Error_OK;
  }
  int GetROI(int* width, int* height, int* x, int* y) override {
    if (!open_) return Zelk_Error_CameraNotOpen;
    *width = config_.width;
    *height = config_.height;
    *x = roi_x_;
    *y = roi_y_;
    return Zelk_Error_OK;
  }
  CameraRoi AdjustRoi(CameraRoi roi) override {
    CameraRoi adjusted;
    AdjustRoiToRange(GetRoiRange(), roi, &adjusted);
    return adjusted;
  }
  bool CheckRoi(CameraRoi roi) override { return RoiFitsRange(GetRoiRange(), roi); }
  ROIRange GetRoiRange() override { return roi_range; }
  int GetResultingFrameRate(float* fps) override { return Read(30.0f, fps); }
  int SetBurstFrameCount(int) override { return open_ ? Zelk_Error_OK : Zelk_Error_CameraNotOpen; }
  bool IsMaxFusionSupported() override { return false; }

 private:
  int Usable(const std::uint8_t* buffer) const {
    if (!valid) return Zelk_Error_CameraInvalid;
    if (!open_) return Zelk_Error_CameraNotOpen;
    return buffer == nullptr ? Zelk_Error_NullPointer : Zelk_Error_OK;
  }
  template <class T>
  int Read(const T& value, T* out) const {
    if (!open_) return Zelk_Error_CameraNotOpen;
    *out = value;
    return Zelk_Error_OK;
  }
  int Write(float* field, float value) {
    if (!open_) return Zelk_Error_CameraNotOpen;
    *field = value;
    return Zelk_Error_OK;
  }
  int Limits(float min, float max, FloatRange* range) const {
    if (!open_) return Zelk_Error_CameraNotOpen;
    range->min = min;
    range->max = max;
    return Zelk_Error_OK;
  }
  int ColourOnly() const {
    if (!open_) return Zelk_Error_CameraNotOpen;
    return colour ? Zelk_Error_OK : Zelk_Error_NotSupportProperty;
  }

  // Destination, format, target and cleared lists first, the mode last, all under the mutex.
  void Arm(TriggerMode mode, PixelFormat format, std::uint8_t* buffer, int count) {
    std::lock_guard<std::mutex> lock(config_.mutex);
    destination_ = buffer;
    config_.pixel_format = format;
    config_.target_count = count;
    ClearFrameIndices(config_);
    mode_ = mode;
  }

  void SoftwareTrigger() {
    JoinTrigger();
    if (!has_software_frame_) return;
    has_software_frame_ = false;
    trigger_ = std::thread([this, frame = std::move(software_frame_)] { DeliverFrame(frame); });
  }
  void JoinTrigger() {
    if (trigger_.joinable()) trigger_.join();
  }

  // Writes the frame at burst position `slot` in the layout asked for; the grab-state mutex is held.
  bool Store(const Frame& frame, int slot) {
    if (while_storing) while_storing();
    const PixelFormat format = config_.pixel_format;
    const std::size_t slot_bytes = static_cast<std::size_t>(config_.width) * config_.height * PixelFormatBytes(format);
    std::uint8_t* dst = destination_ + static_cast<std::size_t>(slot) * slot_bytes;
    if (!colour) {
      return ConvertPixelType(frame.bytes.data(), frame.bytes.size(), PixelType_Mono8, dst, slot_bytes, PixelType_Mono8,
                              frame.width, frame.height);
    }
    if (format == PixelFormat_BGR) {
      return ConvertPixelType(frame.bytes.data(), frame.bytes.size(), PixelType_BayerRG8, dst, slot_bytes,
                              PixelType_BGR8, frame.width, frame.height);
    }
    if (mode_ == TriggerMode_Burst && format != PixelFormat_Mono) {
      return ConvertBayerToOneChannel_Interpolation_BaslerMethod(frame.height, frame.width, format, frame.bytes.data(),
                                                                 frame.bytes.size(), dst, slot_bytes, 1);
    }
    return ConvertPixelType(frame.bytes.data(), frame.bytes.size(), PixelType_BayerRG8, dst, slot_bytes,
                            PixelType_Mono8, frame.width, frame.height);
  }

  CameraConfig config_;
  TriggerMode mode_ = TriggerMode_Idle;  // under config_.mutex
  std::uint8_t* destination_ = nullptr;  // under config_.mutex
  bool open_ = false;
  int roi_x_ = 0;
  int roi_y_ = 0;
  Frame software_frame_;
  bool has_software_frame_ = false;
  std::thread trigger_;
};

}  // namespace Testing
}  // namespace Zelk
