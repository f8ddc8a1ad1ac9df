#pragma once

#include "camera/camera_types.h"

namespace Zelk {

// The region rules every camera shares, applied to the range its GetRoiRange reports. Both divide
// by the range's steps; a step below 1 (a range that could not be read) refuses.

// `roi` moved onto the range's steps and limits: a width below the minimum asks for the full width
// at x 0, otherwise width and x are rounded down onto their steps and kept inside the maximum width
// (likewise height and y). Negative x or y are rounded toward zero, not raised to 0. Returns 0, or
// 400 with *adjusted {0, 0, 0, 0} when a step is below 1.
int AdjustRoiToRange(const ROIRange& range, const CameraRoi& roi, CameraRoi* adjusted);

// True when `roi` lies on the range's steps and within its limits; false for a step below 1.
bool RoiFitsRange(const ROIRange& range, const CameraRoi& roi);

}  // namespace Zelk
