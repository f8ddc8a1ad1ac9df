#include "acquisition/burst_plan.h"

#include <algorithm>

namespace Zelk {

std::int32_t ShotsInExposure(float fps, std::int32_t exposure_ms) {
  return static_cast<std::int32_t>(static_cast<float>(exposure_ms) / (1000.0f / fps));
}

InCameraBurst PlanInCameraBurst(std::int32_t shots, std::int32_t exposure_ms, std::int32_t repetitions) {
  InCameraBurst burst;
  burst.shots = std::max(shots, 1);
  burst.frame_rate = static_cast<float>(static_cast<double>(burst.shots) * 1000.0 / exposure_ms);
  const float per_shot = static_cast<float>(exposure_ms / burst.shots) / static_cast<float>(repetitions);
  const float per_repetition = static_cast<float>(exposure_ms) / static_cast<float>(repetitions * burst.shots);
  burst.shot_ms = std::max(per_shot, per_repetition);
  burst.shot_exposure_ms = static_cast<std::int32_t>(burst.shot_ms + 1.0f);
  return burst;
}

}  // namespace Zelk
