#pragma once

#include <cstdint>

namespace Zelk {

// Repeated exposures on cameras that fuse a burst in the camera: each repetition of the pattern
// sequence becomes a burst of short shots per trigger, spread over the projector's exposure.

// A camera's rate may be any float: truncated toward zero and held within 32 bits, NaN as 0.
std::int32_t TruncatedToInt(float value);

// Shots a camera running at `fps` fits into `exposure_ms`: exposure_ms ÷ (1000 ÷ fps), truncated,
// in single precision; may be 0.
std::int32_t ShotsInExposure(float fps, std::int32_t exposure_ms);

struct InCameraBurst {
  std::int32_t shots = 1;             // frames per trigger, at least 1
  float frame_rate = 0.0f;            // shots × 1000 ÷ exposure_ms
  float shot_ms = 0.0f;               // the share of the exposure each repetition starts later by
  std::int32_t shot_exposure_ms = 0;  // the exposure of one shot: shot_ms + 1, truncated
};

// The burst for `shots` (from ShotsInExposure; below 1 becomes 1) over `exposure_ms` split into
// `repetitions` (at least 1).
InCameraBurst PlanInCameraBurst(std::int32_t shots, std::int32_t exposure_ms, std::int32_t repetitions);

}  // namespace Zelk
