#pragma once

#include <chrono>

#include "api/public_call.h"
#include "foundation/error_codes.h"

namespace Zelk {

// What the end of a 3D capture does alike on both device models: its timings and the write-back of
// the options it ran with.

using CaptureClock = std::chrono::steady_clock;

inline double SecondsBetween(CaptureClock::time_point from, CaptureClock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Time since construction, for the cost lines of single capture steps.
class Stopwatch {
 public:
  double Seconds() const { return SecondsBetween(start_, CaptureClock::now()); }

 private:
  CaptureClock::time_point start_ = CaptureClock::now();
};

// The four timing lines of a capture: setup, collection, point map and the whole.
inline void LogCaptureTimes(const PublicCall& call, CaptureClock::time_point start, CaptureClock::time_point setup_end,
                            CaptureClock::time_point collection_end, CaptureClock::time_point end) {
  call.Log(spdlog::level::info, "3d capture setup: {} seconds", SecondsBetween(start, setup_end));
  call.Log(spdlog::level::info, "3d capture: {} seconds", SecondsBetween(setup_end, collection_end));
  call.Log(spdlog::level::info, "calc_point_map: {} seconds", SecondsBetween(collection_end, end));
  call.Log(spdlog::level::info, "Total time: {} seconds", SecondsBetween(start, end));
}

// Whether a capture stores the options it ran with on the device. A capture taken only to measure
// the scene for another operation runs with a changed copy of the caller's options, which must not
// replace the stored ones.
enum class OptionWriteBack { IfChanged, Never };

// Stores the options a capture ran with on the device, only when they differ from the stored ones
// and the capture writes back at all: false when that write fails. The last error is success either
// way up to the write.
template <class Model, class Options, class Equal>
bool WriteBackCaptureOptions(const PublicCall& call, Model& model, const Options& options, Equal equal,
                             OptionWriteBack write_back) {
  SetLastError(Zelk_Error_OK);
  if (write_back == OptionWriteBack::Never) return true;
  Options stored;
  if (!model.LoadCaptureOptionParameters(stored)) {
    call.Note(spdlog::level::err, "Not load capture options parameters correctly!");
  }
  if (!equal(stored, options) && !model.SaveCaptureOptionParameters(options)) {
    call.Note(spdlog::level::err, "Not save capture options parameters correctly!");
    return false;
  }
  SetLastError(Zelk_Error_OK);
  return true;
}

}  // namespace Zelk
