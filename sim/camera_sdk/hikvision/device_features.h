#pragma once

#include <vector>

#include "sim/camera_sdk/common/feature_table.h"

namespace Zelk::Sim::Hik {

constexpr int kHikvision = 2;

// The features Hikvision cameras carry beyond the standard table, and the standard ones they keep in
// another form: integer auto-exposure limits, the white-balance switch numbered off 0, continuous 1,
// frame information, PAUSE frames, HB compression, maximum fusion (not offered until a rig switches it
// on), the dynamic ROI switch, the auto-function area and the colour-temperature range.
std::vector<Feature> HikvisionFeatures();

}  // namespace Zelk::Sim::Hik
