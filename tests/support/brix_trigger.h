#pragma once

// Driving a board's trigger sequence through the library's board interface, for the tests of both
// board simulators' trigger lines.

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "board/brix.h"
#include "sim/camera_sdk/common/sim_frame.h"

namespace Zelk::Sim::Testing {

// A sequence of the patterns 0 … count − 1, once, each shown for exposure_us, triggering `cameras`.
inline void SetSequence(Brix& brix, int count, int exposure_us, int cameras) {
  BrixSettings& s = brix.m_brix_settings;
  for (int i = 0; i < PATTERNS_NUM_MAX; ++i) s.image_array[i] = i;
  s.patterns_num = count;
  s.rounds = 1;
  s.exposure_us = exposure_us;
  s.brightness = 240;
  s.cameras = cameras;
}

// The board's status once it no longer reports running (2), asking for at most `limit`; -1 when a
// query fails.
inline int StatusOnceFinished(Brix& brix, std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::int32_t status = 0;
  do {
    if (brix.GetTriggerStatus(&status) != 0) return -1;
    if (status != 2) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  return status;
}

inline std::vector<int> PatternsOf(const std::vector<FrameStamp>& stamps) {
  std::vector<int> patterns;
  for (const FrameStamp& s : stamps) patterns.push_back(s.pattern_index);
  return patterns;
}

inline std::vector<int> Indices(int count) {
  std::vector<int> out;
  for (int i = 0; i < count; ++i) out.push_back(i);
  return out;
}

}  // namespace Zelk::Sim::Testing
