#pragma once

#include <algorithm>
#include <cmath>

#include "camera/camera_types.h"

namespace Zelk {

// Exposure limits the structured-light timing allows, whatever a camera could do (microseconds).
constexpr float kExposureMinUs = 3000.0f;
constexpr float kExposureMaxUs = 100000.0f;

// Raises a camera's exposure minimum to kExposureMinUs and lowers its maximum to kExposureMaxUs.
inline void LimitExposureRange(FloatRange* range) {
  range->min = std::max(range->min, kExposureMinUs);
  range->max = std::min(range->max, kExposureMaxUs);
}

// The setters of exposure, gain and gamma answer at once when the new value is this close to the
// one the camera object keeps: the camera is not touched, not even asked whether it is open.
constexpr float kAlreadySetTolerance = 1.1920929e-7f;

inline bool IsAlreadySet(float kept, float wanted) { return std::fabs(wanted - kept) < kAlreadySetTolerance; }

}  // namespace Zelk
