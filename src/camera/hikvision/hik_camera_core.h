#pragma once

#include <MvCameraControl.h>
#include <spdlog/common.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "camera/camera_config.h"
#include "camera/camera_info.h"
#include "camera/camera_types.h"

namespace Zelk::Hik {

enum class HikPort { USB, GigE };

// One Hikvision camera on MvCameraControl: what HikCameraUSB and HikCameraGigE share. Both classes
// hold one and hand it every operation; where the two differ (transport checks, defaults, log texts,
// the GigE-only controls) the core asks which port it drives.
//
// The device's life has two sides that the core keeps apart: `m_is_open` says whether callers may use
// the camera (a removed camera reads as not open), while the SDK handle and the frame thread live
// until CloseCamera releases them, whatever the open flag says. The destructor releases whatever is
// still held, so the thread never outlives the object.
class HikCameraCore {
 public:
  HikCameraCore(const CameraInfo& info, HikPort port);
  ~HikCameraCore();
  HikCameraCore(const HikCameraCore&) = delete;
  HikCameraCore& operator=(const HikCameraCore&) = delete;

  // Open, configuration and close (hik_open.cpp, hik_default_setting.cpp).
  int Open();
  int Close();
  int SetMaxROI(int width, int height, int x, int y);
  int SetDynamicROIMode(int mode);
  int SetDynamicROI(const std::vector<short>& lines, int x, int width, int height);
  int GetDynamicROI(std::vector<short>* lines, int* x, int* width, int* height);

  // Grabbing (hik_grabbing.cpp); the frame thread is hik_work_thread.cpp.
  int Capture(std::uint8_t* buffer, PixelFormat format);
  int StartGrabbing(PixelFormat format, std::uint8_t* buffer, int count);
  int StopGrabbing();
  int AutoWhiteBalance(int times);
  std::vector<int> GetGrabbedIndices();
  std::vector<int> GetFailedIndices();

  // Properties (hik_properties.cpp, hik_white_balance.cpp).
  bool IsValid();
  bool IsOpen() const { return m_is_open; }
  bool IsPhysicallyConnected();
  bool IsCameraRemoved();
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
  int GetModelName(std::string* name);
  int GetGain(float* gain);
  int SetGain(float gain);
  int GetGainRange(FloatRange* range);
  int GetGamma(float* gamma);
  int SetGamma(float gamma);
  int GetGammaRange(FloatRange* range);
  int OpenAutoWhiteBalance(const CameraRoi& roi, bool wide_mode);
  int CloseAutoWhiteBalance();
  int SetBalanceRatio(CameraBalanceSelector channel, float ratio);
  int GetBalanceRatio(CameraBalanceSelector channel, float* ratio);
  int GetBalanceRange(CameraBalanceSelector channel, FloatRange* range);
  bool CheckSupportFrameTriggerWait() const { return m_frame_trigger_wait; }

  // ROI, bandwidth and acquisition controls (hik_roi_controls.cpp, hik_acquisition_controls.cpp).
  int SetROI(int width, int height, int x, int y);
  int GetROI(int* width, int* height, int* x, int* y);
  CameraRoi AdjustRoi(const CameraRoi& roi);
  bool CheckRoi(const CameraRoi& roi);
  ROIRange GetRoiRange();
  ROIRange GetSensorRoiRange();
  int GetMaxROI(int* width, int* height, int* x, int* y);
  int SetBandwidth(float fraction);
  int GetBandwidth(float* fraction);
  int SetTriggerDelay(float us);
  int GetTriggerDelay(float* us);
  int GetResultingFrameRate(float* fps);
  int SetBurstFrameCount(int count);
  int SetMaxFusion(bool on);
  bool IsMaxFusionSupported() const { return m_max_fusion_supported; }
  int SetImageCompressionMode(bool hb);
  int SetFrameRateControl(bool enable, float fps);

 private:
  bool Usb() const { return m_port == HikPort::USB; }
  bool Colour() const { return m_config.channels == 3; }
  const char* ClassName() const { return Usb() ? "HikCameraUSB" : "HikCameraGigE"; }
  const char* Side() const { return m_info.index == 4 ? "left" : "right"; }

  // 200 without an SDK handle (the open flag is cleared), 203 when not open, else 0; a non-empty text
  // for the case is logged at error level under `function`.
  int Usable(std::string_view function, std::string_view not_valid = {}, std::string_view not_open = {});

  // Open's steps after the handle exists; a failure leaves the device for Open to release.
  int OpenDevice();
  int CheckTransport();
  int SetDefaultSetting();
  int ApplyMaxRoiRecord();
  bool WriteFrameSpecInfo();
  int StartSession();
  int ReadInitialValues();
  // Undoes a failed Open: ends the frame thread, stops delivery and closes the device when it was
  // opened, and releases the handle.
  void AbandonOpen(bool device_open);
  // Ends the frame thread, stops delivery, closes the device and releases the SDK handle: whatever of
  // it is held. The result is the code of releasing the handle.
  int CloseCamera();
  void StopWorkThread();

  // The six region writes "OffsetX" 0, "OffsetY" 0, "Width", "Height", "OffsetX", "OffsetY", all made;
  // the status of the first that failed.
  int WriteRegion(int width, int height, int x, int y);
  int ReadInt(const char* name, MVCC_INTVALUE* value);
  int ReadFloat(const char* name, MVCC_FLOATVALUE* value);
  // Restarts the SDK's delivery after a change that stopped it failed, so the camera is never left
  // silently stopped; the failure's own code stays the result.
  void RestartAfterFailure(std::string_view function);

  // The frame thread's own buffers, allocated when it starts.
  struct FrameBuffers {
    std::vector<std::uint8_t> receive;      // what the SDK fills; its size is what the SDK is told
    std::vector<std::uint8_t> colour_work;  // RGB of a colour frame before one channel is taken
    std::vector<std::uint8_t> hb;           // a decoded HB frame before a colour conversion
    unsigned int decoded_length = 0;        // the last HB decode's output
  };

  // The frame thread and one frame's handling (hik_work_thread.cpp).
  void WorkThread();
  // Waits for one frame of the armed grab and files it; false once the grab is complete or disarmed.
  bool PollOnce(FrameBuffers* buffers);
  void FileFrame(const MV_FRAME_OUT_INFO_EX& info, int status, FrameBuffers* buffers);
  bool StoreFrame(const MV_FRAME_OUT_INFO_EX& info, std::int64_t counter, std::int64_t position, FrameBuffers* buffers);
  void ThreadLog(spdlog::level::level_enum level, const std::string& text) const;
  // Arms a grab under the grab-state mutex (held by the caller).
  void Arm(std::uint8_t* destination, PixelFormat format, int count, TriggerMode mode);
  void Disarm();

  const CameraInfo& m_info;
  const HikPort m_port;

  std::uint8_t* m_destination = nullptr;  // the caller's buffer of the armed grab; grab-state mutex
  std::atomic<int> m_frame_count{0};
  void* m_handle = nullptr;
  bool m_is_open = false;
  bool m_frame_trigger_wait = true;
  std::string m_model_name;
  std::atomic<bool> m_exit_thread{false};
  std::atomic<TriggerMode> m_trigger_mode{TriggerMode_Idle};
  std::atomic<std::uint32_t> m_data_size{0};
  CameraConfig m_config;
  float m_exposure = 0.0f;
  float m_gain = 0.0f;
  float m_gamma = 0.0f;
  bool m_bayer_gamma = false;
  MV_CC_GAMMA_PARAM m_gamma_param{};
  bool m_max_fusion_supported = false;

  // Every arming of a grab counts up (grab-state mutex): a frame fetched for one grab is never filed
  // into the next.
  std::uint64_t m_grab_generation = 0;
  // Held by the frame thread while it waits for a frame outside the grab-state mutex; StopGrabbing
  // takes it after the grab-state mutex to let that wait end before it clears the SDK's queue.
  std::mutex m_poll_mutex;
  std::thread m_work_thread;
};

}  // namespace Zelk::Hik
