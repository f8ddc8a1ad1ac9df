#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace Zelk {

// Codes the collections answer beside those of the cameras and the board.
constexpr int kCodeFramesLost = 209;        // a camera reported incomplete or unstorable frames
constexpr int kCodeTriggerFailed = 302;     // the board's trigger status 3
constexpr int kCodeProjectorTimeout = 304;  // the board did not finish its sequence in time
constexpr int kCodeProjectorFault = 305;    // trigger status 4 or 5, or no status at all
constexpr int kCodeMallocFailed = 404;

// The failure path of a collection step: the message is logged at error level under `function`
// and kept as the last-error message; the code is returned and left for the public call to set.
int CollectionError(const char* function, int code, std::string_view message);

// Every wait of the collections measures time on the steady clock, so a step of the wall clock
// can neither end a wait early nor stretch it.
using SteadyTime = std::chrono::steady_clock::time_point;
inline SteadyTime SteadyNow() { return std::chrono::steady_clock::now(); }
inline std::int64_t MillisecondsSince(SteadyTime start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyNow() - start).count();
}

// Logs "<label>: <whole milliseconds since start>ms" at info level.
void PrintTimeCost(std::string_view label, SteadyTime start);

}  // namespace Zelk
