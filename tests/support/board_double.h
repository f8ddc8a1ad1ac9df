#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/brix.h"
#include "support/triggered_camera_double.h"

namespace Zelk {
namespace Testing {

// A projector board in memory, for tests of acquisition. TriggerCameraAndProjector checks the
// settings as a board does and runs the sequence on a thread of its own: pattern k starts at
// k × exposure and triggers every attached camera whose bit is in the mask. When the last pattern
// has ended the trigger status becomes `status_after_sequence` (or stays running when
// `stuck_running`); StopTrigger ends the sequence and goes back to standby.
class BoardDouble : public Brix {
 public:
  BoardDouble() {
    m_brix_info.hardware_version = 2;
    m_brix_info.projector_support_color = kAllColours;
    m_brix_info.projector_calibration_color = 4;
    m_brix_settings.color = 4;
  }
  ~BoardDouble() { EndSequence(); }

  static constexpr std::int32_t kAllColours = 1 | 2 | 4 | 8;

  // The camera on the board's trigger output `bit` (4 left, 2 right).
  void Attach(std::int32_t bit, TriggeredCameraDouble* camera) { cameras_[bit] = camera; }

  // Knobs.
  int trigger_result = 0;                  // non-zero: TriggerCameraAndProjector refuses with it
  std::int32_t status_after_sequence = 1;  // 1 standby; 3, 4, 5 the failure states
  bool stuck_running = false;              // the status stays 2 after the sequence
  int status_query_result = 0;             // non-zero: GetTriggerStatus fails with it
  double time_scale = 1.0;                 // real time of one microsecond of exposure

  // Observations.
  std::vector<BrixSettings> Started() {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
  }
  std::atomic<int> stops{0};
  std::atomic<int> status_queries{0};
  std::atomic<bool> overlapped{false};  // a sequence was started while another ran

  int Open() override {
    open_ = true;
    return 0;
  }
  bool IsOpen() override { return open_; }
  bool IsPortOpen() override { return open_; }
  int Close() override {
    open_ = false;
    return 0;
  }
  int Reserved4() override { return 0; }
  int SetIp(BrixNetworkConfig&) override { return BrixResult_NotSupported; }
  int GetCalibrationInfo(std::int32_t, CalibrationInfo*) override { return BrixResult_NotSupported; }
  int GetTemperature(std::int32_t, float*) override { return BrixResult_NotSupported; }
  int TriggerProjector() override { return CheckBrixSettings(m_brix_settings, false); }
  int TriggerCameraAndProjector() override {
    if (trigger_result != 0) return trigger_result;
    if (const int refused = CheckBrixSettings(m_brix_settings, true)) return refused;
    if (running_) overlapped = true;
    EndSequence();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      started_.push_back(m_brix_settings);
      status_ = 2;
      quit_ = false;
    }
    running_ = true;
    sequence_ = std::thread([this, settings = m_brix_settings] { RunSequence(settings); });
    return 0;
  }
  int StopTrigger() override {
    EndSequence();
    running_ = false;
    ++stops;
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = 1;
    return 0;
  }
  int GetTriggerStatus(std::int32_t* status) override {
    ++status_queries;
    if (status_query_result != 0) return status_query_result;
    std::lock_guard<std::mutex> lock(mutex_);
    *status = status_;
    return 0;
  }
  int WriteFile(const char*, const std::uint8_t*, std::int32_t, float*) override { return BrixResult_NotSupported; }
  int Reserved13() override { return 0; }
  int UpdateFirmware(const std::uint8_t*, std::int32_t, float*) override { return BrixResult_NotSupported; }
  int UpdateEncryptFirmware(const std::uint8_t*, std::int32_t, std::string*, std::vector<float>*) override {
    return BrixResult_NotSupported;
  }
  int SetBrixInfo(const BrixInfo&) override { return BrixResult_NotSupported; }
  int SetCalibrationInfo(const CalibrationInfo&) override { return BrixResult_NotSupported; }
  int SetLaserDelay(const std::vector<std::int32_t>&) override { return BrixResult_NotSupported; }
  int GetLaserDelay(std::vector<std::int32_t>*) override { return BrixResult_NotSupported; }

 private:
  void RunSequence(const BrixSettings settings) {
    const auto period = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double, std::micro>(settings.exposure_us * time_scale));
    const auto start = std::chrono::steady_clock::now();
    const int total = settings.patterns_num * settings.rounds;
    std::unique_lock<std::mutex> lock(mutex_);
    for (int k = 0; k <= total; ++k) {
      if (wake_.wait_until(lock, start + k * period, [this] { return quit_; })) return;
      if (k == total) break;
      const TriggerEvent event{settings.image_array[k % settings.patterns_num], k, settings.exposure_us,
                               settings.brightness, settings.color};
      for (const auto& [bit, camera] : cameras_) {
        if ((settings.cameras & bit) != 0) camera->Trigger(event);
      }
    }
    status_ = stuck_running ? 2 : status_after_sequence;
  }
  void EndSequence() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    if (sequence_.joinable()) sequence_.join();
  }

  bool open_ = false;
  std::atomic<bool> running_{false};
  std::map<std::int32_t, TriggeredCameraDouble*> cameras_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;
  std::int32_t status_ = 1;
  std::vector<BrixSettings> started_;
  std::thread sequence_;
};

}  // namespace Testing
}  // namespace Zelk
