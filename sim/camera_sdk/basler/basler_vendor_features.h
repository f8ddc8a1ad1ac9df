#pragma once

#include <vector>

#include "sim/camera_sdk/common/feature_table.h"

namespace Zelk::Sim::Basler {

// The features Basler cameras carry beyond the standard table: chunks, light-source presets, the
// GigE bandwidth reservation and frame-transmission delay, the raw gain of older GigE models, the USB
// link throughput limit, the auto-function regions and the acquisition status. A rig adds or hides
// any of them per camera.
std::vector<Feature> BaslerVendorFeatures();

}  // namespace Zelk::Sim::Basler
