/*
 * Turns a camera's frame rate and the projector's exposure into a number of shots, and that number
 * into the rate and timing of an in-camera burst.
 */
#include "acquisition/burst_plan.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Zelk {

std::int32_t TruncatedToInt(float value) {
  if (std::isnan(value)) return 0;
  constexpr float kHighest = 2147483520.0f;  // the largest float below 2^31
  return static_cast<std::int32_t>(std::clamp(value, -kHighest, kHighest));
}

std::int32_t ShotsInExposure(float fps, std::int32_t exposure_ms) {
  return TruncatedToInt(static_cast<float>(exposure_ms) / (1000.0f / fps));
}

InCameraBurst PlanInCameraBurst(std::int32_t shots, std::int32_t exposure_ms, std::int32_t repetitions) {
  InCameraBurst burst;
  burst.shots = std::max(shots, 1);
  burst.frame_rate = static_cast<float>(static_cast<double>(burst.shots) * 1000.0 / exposure_ms);
  // The inner division drops whole-number remainders, the next one does not. For 3 shots, 100 ms
  // and 2 repetitions: 33 / 2 = 16.5 against 100 / 6 = 16.67, so shot_ms is 16.67 and
  // shot_exposure_ms is 17.
  const float per_shot = static_cast<float>(exposure_ms / burst.shots) / static_cast<float>(repetitions);
  const float per_repetition =
      static_cast<float>(exposure_ms) / (static_cast<float>(repetitions) * static_cast<float>(burst.shots));
  burst.shot_ms = std::max(per_shot, per_repetition);
  burst.shot_exposure_ms = TruncatedToInt(burst.shot_ms + 1.0f);
  return burst;
}

}  // namespace Zelk
