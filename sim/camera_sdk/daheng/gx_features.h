#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "GxIAPI.h"
#include "sim/camera_sdk/common/feature_table.h"

namespace Zelk::Sim::Daheng {

// One feature identifier and the camera feature it reaches. An enumeration whose entry values differ
// from the camera's entry numbers lists its values with the camera's entry names.
struct GxFeature {
  GX_FEATURE_ID id;
  const char* name;
  std::vector<std::pair<int64_t, const char*>> entries;
};

// Null for an identifier the library does not know.
const GxFeature* FindGxFeature(GX_FEATURE_ID id);

// The kind the identifier names (its top digits).
FeatureKind GxKindOf(GX_FEATURE_ID id);

// Daheng's features beyond the standard table: the frame-rate mode, the trigger filter, the link
// selector and throughput limit, the gain selector and automatic limits, the white-balance region,
// the acquisition status and the stream's transfer settings. A rig hides any of them per camera.
std::vector<Feature> DahengVendorFeatures();

}  // namespace Zelk::Sim::Daheng
