#pragma once

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/camera2d_double.h"

namespace Zelk {
namespace Testing {

// One pulse on the trigger line: what the board projects while the camera exposes.
struct TriggerEvent {
  int pattern = 0;   // the projector's pattern index
  int sequence = 0;  // position in the board's sequence
  int exposure_us = 0;
  int brightness = 0;
  int color = 0;
};

// What happens to the frame of one trigger.
enum class FrameFault {
  Incomplete,  // delivered, marked incomplete by the SDK
  Missing,     // never delivered
  Late,        // delivered `late_by` after its time
};

// A Camera2DDouble on a trigger line, for tests of acquisition: each trigger is exposed for the
// camera's own exposure time and the frame is then filed from the camera's delivery thread, the
// way the backends' SDK threads do. Frames carry a stamp of the pattern they were lit by. Faults
// are chosen per trigger number (counted from 0 over the camera's life). Every operation that
// acquisition calls is recorded in `Calls()` and can be refused through `refuse`.
class TriggeredCameraDouble : public Camera2DDouble {
 public:
  using Render = std::function<void(const TriggerEvent&, int trigger, Frame* frame)>;

  explicit TriggeredCameraDouble(const CameraInfo& info = CameraInfo{}, bool colour = false, int width_max = 8,
                                 int height_max = 6)
      : Camera2DDouble(info, colour, width_max, height_max), delivery_([this] { DeliveryLoop(); }) {}
  ~TriggeredCameraDouble() override {
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      quit_ = true;
    }
    queue_wake_.notify_all();
    delivery_.join();
  }

  // The stamp a frame lit by `pattern` carries in every pixel (mono cameras).
  static std::uint8_t StampOf(int pattern) { return static_cast<std::uint8_t>(pattern * 7 + 3); }

  // Knobs, set before the collection runs.
  double time_scale = 1.0;  // real time of one microsecond of exposure
  std::map<int, FrameFault> faults;
  std::chrono::milliseconds late_by{1500};
  float auto_exposure_us = 23000.0f;   // where automatic exposure takes the camera
  bool getter_keeps_exposure = true;   // GetExposureTime refreshes the kept value
  bool max_fusion = false;             // IsMaxFusionSupported
  bool offers_burst_controls = false;  // SetFrameRateControl and the per-line region exist
  float fps = 30.0f;                   // GetResultingFrameRate
  Render render;                       // default: every pixel StampOf(pattern)
  // Answers each recorded call ("SetTriggerDelay 2500"): 0 lets it run, any other code refuses it.
  std::function<int(const std::string& call)> refuse;
  std::function<void()> before_failed_read;  // runs in GetFailedIndices before the copy is taken
  std::function<void(int count)> on_armed;   // runs after a successful StartGrabbing

  // Observations.
  std::atomic<float> sensor_exposure_us{6000.0f};  // what the sensor exposes with
  std::atomic<int> triggers{0};
  std::atomic<bool> auto_exposure_on{false};

  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(calls_mutex_);
    return calls_;
  }
  std::vector<std::string> CallsOf(const std::string& operation) {
    std::vector<std::string> found;
    for (const std::string& call : Calls()) {
      if (IsCallOf(call, operation)) found.push_back(call);
    }
    return found;
  }
  static bool IsCallOf(const std::string& call, const std::string& operation) {
    return call == operation || call.rfind(operation + " ", 0) == 0;
  }
  // A `refuse` that refuses every call of `operation` with `code`.
  static std::function<int(const std::string&)> Refusing(const std::string& operation, int code) {
    return [operation, code](const std::string& call) { return IsCallOf(call, operation) ? code : 0; };
  }
  void ClearCalls() {
    std::lock_guard<std::mutex> lock(calls_mutex_);
    calls_.clear();
  }

  // The trigger input; the board calls it on its sequence thread.
  void Trigger(const TriggerEvent& event) {
    const int number = triggers++;
    const auto exposure = std::chrono::duration<double, std::micro>(sensor_exposure_us.load() * time_scale);
    auto due = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(exposure);
    const auto step = std::chrono::duration_cast<std::chrono::nanoseconds>(exposure);
    std::lock_guard<std::mutex> lock(queue_mutex_);
    const auto fault = faults.find(number);
    if (fault != faults.end() && fault->second == FrameFault::Late) due += late_by;
    // Without fusing them, a camera takes its whole burst for each trigger, shot after shot.
    const int shots = max_fusion ? 1 : burst_frames_.load();
    for (int shot = 0; shot < shots; ++shot) queue_.push_back({event, number, due + shot * step});
    queue_wake_.notify_all();
  }

  int Open() override {
    std::lock_guard<std::mutex> lock(size_mutex_);
    return Record("Open", Camera2DDouble::Open());
  }
  int Close() override { return Record("Close", Camera2DDouble::Close()); }
  int Capture(std::uint8_t* buffer, PixelFormat format) override {
    if (const int refused = Refused("Capture")) return refused;
    return Camera2DDouble::Capture(buffer, format);
  }
  int StartGrabbing(PixelFormat format, std::uint8_t* buffer, int count) override {
    if (const int refused = Refused(fmt::format("StartGrabbing {} {}", static_cast<int>(format), count)))
      return refused;
    const int code = Camera2DDouble::StartGrabbing(format, buffer, count);
    if (code == 0 && on_armed) on_armed(count);
    return code;
  }
  int StopGrabbing() override { return Record("StopGrabbing", Camera2DDouble::StopGrabbing()); }
  std::vector<int> GetFailedIndices() override {
    if (before_failed_read) before_failed_read();
    return Camera2DDouble::GetFailedIndices();
  }
  int GetWidth(int* width) override {
    if (const int refused = Refused("GetWidth")) return refused;
    std::lock_guard<std::mutex> lock(size_mutex_);
    return Camera2DDouble::GetWidth(width);
  }
  int GetHeight(int* height) override {
    if (const int refused = Refused("GetHeight")) return refused;
    std::lock_guard<std::mutex> lock(size_mutex_);
    return Camera2DDouble::GetHeight(height);
  }
  int GetWidthMax(int* width) override {
    if (const int refused = Refused("GetWidthMax")) return refused;
    return Camera2DDouble::GetWidthMax(width);
  }
  int GetHeightMax(int* height) override {
    if (const int refused = Refused("GetHeightMax")) return refused;
    return Camera2DDouble::GetHeightMax(height);
  }
  // The kept value (`exposure_us`) answers the already-set shortcut, as in every backend.
  int SetExposureTime(float us) override {
    if (IsAlreadySet(exposure_us, us)) return Zelk_Error_OK;
    if (const int refused = Refused(fmt::format("SetExposureTime {}", us))) return refused;
    const int code = Camera2DDouble::SetExposureTime(us);
    if (code == 0) sensor_exposure_us = us;
    return code;
  }
  int GetExposureTime(float* us) override {
    if (!IsOpen()) return Zelk_Error_CameraNotOpen;
    *us = sensor_exposure_us;
    if (getter_keeps_exposure) exposure_us = *us;
    return Zelk_Error_OK;
  }
  // Automatic exposure moves the sensor's exposure, never the kept value.
  int OpenAutoExposureTime() override {
    if (const int refused = Refused("OpenAutoExposureTime")) return refused;
    auto_exposure_on = true;
    sensor_exposure_us = auto_exposure_us;
    return Camera2DDouble::OpenAutoExposureTime();
  }
  int CloseAutoExposureTime() override {
    auto_exposure_on = false;
    return Record("CloseAutoExposureTime", Camera2DDouble::CloseAutoExposureTime());
  }
  int SetGain(float gain) override {
    if (IsAlreadySet(this->gain, gain)) return Zelk_Error_OK;
    if (const int refused = Refused(fmt::format("SetGain {}", gain))) return refused;
    return Camera2DDouble::SetGain(gain);
  }
  int SetGamma(float gamma) override {
    if (IsAlreadySet(this->gamma, gamma)) return Zelk_Error_OK;
    if (const int refused = Refused(fmt::format("SetGamma {}", gamma))) return refused;
    return Camera2DDouble::SetGamma(gamma);
  }
  int SetTriggerDelay(float us) override {
    if (const int refused = Refused(fmt::format("SetTriggerDelay {}", us))) return refused;
    return Camera2DDouble::SetTriggerDelay(us);
  }
  int SetROI(int width, int height, int x, int y) override {
    if (const int refused = Refused(fmt::format("SetROI {} {} {} {}", width, height, x, y))) return refused;
    std::lock_guard<std::mutex> lock(size_mutex_);
    return Camera2DDouble::SetROI(width, height, x, y);
  }
  int GetROI(int* width, int* height, int* x, int* y) override {
    if (const int refused = Refused("GetROI")) return refused;
    std::lock_guard<std::mutex> lock(size_mutex_);
    return Camera2DDouble::GetROI(width, height, x, y);
  }
  int GetResultingFrameRate(float* rate) override {
    if (const int refused = Refused("GetResultingFrameRate")) return refused;
    *rate = fps;
    return Zelk_Error_OK;
  }
  int SetBurstFrameCount(int count) override {
    if (const int refused = Refused(fmt::format("SetBurstFrameCount {}", count))) return refused;
    const int code = Camera2DDouble::SetBurstFrameCount(count);
    if (code == 0) burst_frames_ = count;
    return code;
  }
  bool IsMaxFusionSupported() override { return max_fusion; }
  int SetFrameRateControl(bool enable, float rate) override {
    if (const int refused = Refused(fmt::format("SetFrameRateControl {} {}", enable, rate))) return refused;
    return offers_burst_controls ? Zelk_Error_OK : Camera2DDouble::SetFrameRateControl(enable, rate);
  }
  int SetDynamicROIMode(int mode) override {
    if (const int refused = Refused(fmt::format("SetDynamicROIMode {}", mode))) return refused;
    return offers_burst_controls ? Zelk_Error_OK : Camera2DDouble::SetDynamicROIMode(mode);
  }
  int SetDynamicROI(std::vector<short>& lines, int& x, int& width, int& height) override {
    if (const int refused = Refused(fmt::format("SetDynamicROI {} {} {} {}", lines.size(), x, width, height))) {
      return refused;
    }
    if (!offers_burst_controls) return Camera2DDouble::SetDynamicROI(lines, x, width, height);
    dynamic_lines_ = lines;
    dynamic_roi_ = {x, 0, width, height, false};
    return Zelk_Error_OK;
  }
  int GetDynamicROI(std::vector<short>* lines, int* x, int* width, int* height) override {
    if (const int refused = Refused("GetDynamicROI")) return refused;
    if (!offers_burst_controls) return Camera2DDouble::GetDynamicROI(lines, x, width, height);
    *lines = dynamic_lines_;
    *x = dynamic_roi_.x;
    *width = dynamic_roi_.width;
    *height = dynamic_roi_.height;
    return Zelk_Error_OK;
  }

 private:
  struct Pending {
    TriggerEvent event;
    int number = 0;
    std::chrono::steady_clock::time_point due;
  };

  int Record(const std::string& call, int code) {
    std::lock_guard<std::mutex> lock(calls_mutex_);
    calls_.push_back(call);
    return code;
  }
  int Refused(const std::string& call) {
    const int code = refuse ? refuse(call) : 0;
    return Record(call, code);
  }

  void DeliveryLoop() {
    Frame frame;
    std::unique_lock<std::mutex> lock(queue_mutex_);
    for (;;) {
      queue_wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
      if (quit_) return;
      const Pending next = queue_.front();
      if (queue_wake_.wait_until(lock, next.due, [this] { return quit_; })) return;
      queue_.pop_front();
      const auto fault = faults.find(next.number);
      const FrameFault kind = fault != faults.end() ? fault->second : FrameFault::Late;
      const bool faulty = fault != faults.end();
      lock.unlock();
      if (!(faulty && kind == FrameFault::Missing)) {
        Shape(&frame);
        if (render) {
          render(next.event, next.number, &frame);
        } else {
          std::fill(frame.bytes.begin(), frame.bytes.end(), StampOf(next.event.pattern));
        }
        frame.complete = !(faulty && kind == FrameFault::Incomplete);
        DeliverFrame(frame);
      }
      lock.lock();
    }
  }

  // A frame of the camera's current size, its bytes reused from the last one.
  void Shape(Frame* frame) {
    std::lock_guard<std::mutex> lock(size_mutex_);
    Camera2DDouble::GetWidth(&frame->width);
    Camera2DDouble::GetHeight(&frame->height);
    frame->bytes.resize(static_cast<std::size_t>(frame->width) * frame->height);
    frame->position = kArrivalPosition;
  }

  std::mutex calls_mutex_;
  std::vector<std::string> calls_;
  std::atomic<int> burst_frames_{1};
  std::mutex size_mutex_;  // the current size, read by the delivery thread
  std::vector<short> dynamic_lines_;
  CameraRoi dynamic_roi_;
  std::mutex queue_mutex_;
  std::condition_variable queue_wake_;
  std::deque<Pending> queue_;
  bool quit_ = false;
  std::thread delivery_;  // last: it starts once everything it uses exists
};

}  // namespace Testing
}  // namespace Zelk
