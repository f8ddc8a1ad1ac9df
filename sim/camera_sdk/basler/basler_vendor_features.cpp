#include "basler_vendor_features.h"

namespace Zelk::Sim::Basler {
namespace {

Feature Integer(const char* name, int64_t value, int64_t min, int64_t max, const char* selector = "") {
  Feature f;
  f.name = name;
  f.kind = FeatureKind::Integer;
  f.value.integer = value;
  f.min = static_cast<double>(min);
  f.max = static_cast<double>(max);
  f.selector = selector;
  return f;
}

Feature Boolean(const char* name, bool value, const char* selector = "") {
  Feature f;
  f.name = name;
  f.kind = FeatureKind::Boolean;
  f.value.flag = value;
  f.selector = selector;
  return f;
}

Feature Enumeration(const char* name, const char* value, std::vector<std::pair<std::string, int64_t>> entries) {
  Feature f;
  f.name = name;
  f.kind = FeatureKind::Enumeration;
  f.value.text = value;
  f.entries = std::move(entries);
  return f;
}

}  // namespace

std::vector<Feature> BaslerVendorFeatures() {
  const char* const kRoi = "AutoFunctionROISelector";
  return {
      Boolean("ChunkModeActive", false),
      Enumeration("ChunkSelector", "Timestamp", {{"Timestamp", 0}, {"CounterValue", 2}, {"FrameID", 6}}),
      Boolean("ChunkEnable", false, "ChunkSelector"),
      Enumeration("LightSourcePreset", "Daylight5000K",
                  {{"Off", 0}, {"Daylight5000K", 1}, {"Daylight6500K", 2}, {"Tungsten2800K", 3}}),
      Enumeration("BslLightSourcePreset", "Daylight5000K",
                  {{"Off", 0}, {"Daylight5000K", 1}, {"Daylight6500K", 2}, {"Tungsten2800K", 3}}),
      Enumeration("LightSourceSelector", "Daylight", {{"Off", 0}, {"Daylight", 1}, {"Tungsten", 2}, {"Custom", 3}}),
      Integer("GevSCFTD", 0, 0, 1000000),
      Enumeration("BandwidthReserveMode", "Standard", {{"Standard", 0}, {"Performance", 1}, {"Manual", 2}}),
      Integer("GevSCBWRA", 1, 1, 512),
      Integer("GevSCBWR", 10, 0, 26),
      Integer("GainRaw", 0, 0, 360),
      Enumeration("DeviceLinkThroughputLimitMode", "Off", {{"Off", 0}, {"On", 1}}),
      Integer("DeviceLinkThroughputLimit", 360000000, 10000000, 440000000),
      Enumeration(kRoi, "ROI1", {{"ROI1", 0}, {"ROI2", 1}}),
      Boolean("AutoFunctionROIUseWhiteBalance", false, kRoi),
      Integer("AutoFunctionROIOffsetX", 0, 0, 65535, kRoi),
      Integer("AutoFunctionROIOffsetY", 0, 0, 65535, kRoi),
      Integer("AutoFunctionROIWidth", 64, 1, 65535, kRoi),
      Integer("AutoFunctionROIHeight", 64, 1, 65535, kRoi),
      Enumeration("AcquisitionStatusSelector", "FrameTriggerWait",
                  {{"AcquisitionTriggerWait", 0}, {"FrameTriggerWait", 1}}),
      Boolean("AcquisitionStatus", false, "AcquisitionStatusSelector"),
  };
}

}  // namespace Zelk::Sim::Basler
