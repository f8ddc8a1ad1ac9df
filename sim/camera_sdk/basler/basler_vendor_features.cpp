/*
 * Returns a newly built list of feature descriptions on each call, so a caller can change its copy
 * freely. A number or switch carries its starting value, a number also its limits, and an
 * enumeration its starting entry and the entries with their numbers. Features wrapped in
 * SelectedBy are tied by name to a selector enumeration in the same list.
 */
#include "basler_vendor_features.h"

#include "sim/camera_sdk/common/feature_builders.h"

namespace Zelk::Sim::Basler {

std::vector<Feature> BaslerVendorFeatures() {
  using namespace FeatureBuilders;
  // The selector and the features tied to it use the same constant, so the names cannot drift
  // apart.
  const char* const kRoi = "AutoFunctionROISelector";
  // ReadChunkSelection in the grab loop compares this selector's entry with "FrameID" and
  // "CounterValue", so those spellings must stay in step.
  const char* const kChunk = "ChunkSelector";
  // For integers the starting value comes before the two limits: GevSCBWR starts at 10 within 0 to
  // 26. Entry numbers are given explicitly and need not be consecutive, as 0, 2 and 6 of the chunk
  // selector show.
  return {
      Boolean("ChunkModeActive", false),
      Enumeration(kChunk, "Timestamp", {{"Timestamp", 0}, {"CounterValue", 2}, {"FrameID", 6}}),
      SelectedBy(Boolean("ChunkEnable", false), kChunk),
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
      SelectedBy(Boolean("AutoFunctionROIUseWhiteBalance", false), kRoi),
      SelectedBy(Integer("AutoFunctionROIOffsetX", 0, 0, 65535), kRoi),
      SelectedBy(Integer("AutoFunctionROIOffsetY", 0, 0, 65535), kRoi),
      SelectedBy(Integer("AutoFunctionROIWidth", 64, 1, 65535), kRoi),
      SelectedBy(Integer("AutoFunctionROIHeight", 64, 1, 65535), kRoi),
      Enumeration("AcquisitionStatusSelector", "FrameTriggerWait",
                  {{"AcquisitionTriggerWait", 0}, {"FrameTriggerWait", 1}}),
      SelectedBy(Boolean("AcquisitionStatus", false), "AcquisitionStatusSelector"),
  };
}

}  // namespace Zelk::Sim::Basler
