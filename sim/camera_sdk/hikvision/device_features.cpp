/*
 * Builds the list of features that Hikvision cameras add to the standard table or replace in it.
 * The local builders each start from Make and fill in the value member that belongs to their kind,
 * and HikvisionFeatures puts the results together afresh on every call. None of them checks its
 * arguments, so the starting values and names written in the list have to be consistent.
 */
#include "device_features.h"

#include <string>
#include <utility>

namespace Zelk::Sim::Hik {
namespace {

using Entries = std::vector<std::pair<std::string, int64_t>>;

// Sets only the name and kind; what a builder does not fill in, such as available, keeps Feature's
// own default.
Feature Make(const std::string& name, FeatureKind kind) {
  Feature f;
  f.name = name;
  f.kind = kind;
  return f;
}

// The value stays a 64-bit integer while the limits are stored as double, which is exact for whole
// numbers up to 2^53, far above the 10000000 used here. selector names the enumeration whose
// current entry the feature belongs to, as AutoFunctionAOIOffsetX does with
// AutoFunctionAOISelector.
Feature Integer(const std::string& name, int64_t value, int64_t min, int64_t max, const std::string& selector = "") {
  Feature f = Make(name, FeatureKind::Integer);
  f.value.integer = value;
  f.min = static_cast<double>(min);
  f.max = static_cast<double>(max);
  f.selector = selector;
  return f;
}

Feature Boolean(const std::string& name, bool value, const std::string& selector = "") {
  Feature f = Make(name, FeatureKind::Boolean);
  f.value.flag = value;
  f.selector = selector;
  return f;
}

// The current value is held as an entry's name, not its number, so value must be spelled exactly
// like one of the entries.
Feature Enumeration(const std::string& name, const std::string& value, Entries entries) {
  Feature f = Make(name, FeatureKind::Enumeration);
  f.value.text = value;
  f.entries = std::move(entries);
  return f;
}

}  // namespace

std::vector<Feature> HikvisionFeatures() {
  // Built apart from the list because the builders have no parameter for availability, which has
  // to be changed before the feature is copied in.
  Feature max_fusion = Boolean("MaxFusionEnable", false);
  max_fusion.available = false;
  // Entry numbers are written out and may have gaps: "HB" is 2 with no entry 1. The two
  // auto-exposure limits start at opposite ends of their common range, 15 and 10000000, so at
  // first they leave the whole range open.
  return {
      Integer("AutoExposureTimeLowerLimit", 15, 15, 10000000),
      Integer("AutoExposureTimeUpperLimit", 10000000, 15, 10000000),
      Enumeration("BalanceWhiteAuto", "Off", {{"Off", 0}, {"Continuous", 1}, {"Once", 2}}),
      Enumeration("BalanceColorTemperatureMode", "NarrowMode", {{"NarrowMode", 0}, {"WideMode", 1}}),
      Boolean("ChunkModeActive", false),
      Enumeration("FrameSpecInfoSelector", "Timestamp",
                  {{"Timestamp", 0},
                   {"Gain", 1},
                   {"Exposure", 2},
                   {"BrightnessInfo", 3},
                   {"WhiteBalance", 4},
                   {"Framecounter", 5},
                   {"ExtTriggerCount", 6}}),
      Boolean("FrameSpecInfo", false, "FrameSpecInfoSelector"),
      Boolean("GevPAUSEFrameReception", false),
      Enumeration("ImageCompressionMode", "Off", {{"Off", 0}, {"HB", 2}}),
      Enumeration("HighBandwidthMode", "Balanced", {{"Balanced", 0}, {"Burst", 1}}),
      max_fusion,
      Boolean("Function1Enable", false),
      Enumeration("AutoFunctionAOISelector", "AOI1", {{"AOI1", 0}, {"AOI2", 1}}),
      Integer("AutoFunctionAOIOffsetX", 0, 0, 65535, "AutoFunctionAOISelector"),
      Integer("AutoFunctionAOIOffsetY", 0, 0, 65535, "AutoFunctionAOISelector"),
      Integer("AutoFunctionAOIWidth", 0, 0, 65535, "AutoFunctionAOISelector"),
      Integer("AutoFunctionAOIHeight", 0, 0, 65535, "AutoFunctionAOISelector"),
      Boolean("AutoFunctionAOIUsageWhiteBalance", false, "AutoFunctionAOISelector"),
  };
}

}  // namespace Zelk::Sim::Hik
