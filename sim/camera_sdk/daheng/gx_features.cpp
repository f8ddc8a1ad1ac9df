/*
 * Maps the C interface's numeric feature identifiers to the feature names the simulated camera
 * uses, and supplies the extra features that Daheng cameras carry. FindGxFeature gives the name
 * and any value translation for an identifier, while GxKindOf reads the value kind from the
 * identifier's own bits, so the table stores no kind. The name is the only link between the table
 * and DahengVendorFeatures: GX_FLOAT_AUTO_GAIN_MIN reaches the feature defined as "AutoGainMin",
 * so a spelling changed in one place must change in the other.
 */
#include "gx_features.h"

#include "sim/camera_sdk/common/feature_builders.h"

namespace Zelk::Sim::Daheng {
namespace {

// Daheng's numbering of the automatic modes, shared by exposure, gain and white balance: 1 is
// Continuous and 2 is Once. Table copies this list on its first call, so that call has to come
// after this file's statics are initialised.
const std::vector<std::pair<int64_t, const char*>> kAuto = {{0, "Off"}, {1, "Continuous"}, {2, "Once"}};

// The table is built on the first call and never changed afterwards, so the addresses of its
// elements hold for the rest of the process. Empty braces in the third field mean that no value
// translation is listed for that feature.
const std::vector<GxFeature>& Table() {
  static const std::vector<GxFeature> table = {
      {GX_STRING_DEVICE_MODEL_NAME, "DeviceModelName", {}},
      {GX_INT_DEVICE_LINK_SELECTOR, "DeviceLinkSelector", {}},
      {GX_ENUM_DEVICE_LINK_THROUGHPUT_LIMIT_MODE, "DeviceLinkThroughputLimitMode", {}},
      {GX_INT_DEVICE_LINK_THROUGHPUT_LIMIT, "DeviceLinkThroughputLimit", {}},
      {GX_DS_INT_STREAM_TRANSFER_SIZE, "StreamTransferSize", {}},
      {GX_DS_INT_STREAM_TRANSFER_NUMBER_URB, "StreamTransferNumberUrb", {}},
      {GX_INT_WIDTH_MAX, "WidthMax", {}},
      {GX_INT_HEIGHT_MAX, "HeightMax", {}},
      {GX_INT_OFFSET_X, "OffsetX", {}},
      {GX_INT_OFFSET_Y, "OffsetY", {}},
      {GX_INT_WIDTH, "Width", {}},
      {GX_INT_HEIGHT, "Height", {}},
      {GX_ENUM_PIXEL_COLOR_FILTER, "PixelColorFilter", {}},
      {GX_ENUM_PIXEL_FORMAT, "PixelFormat", {}},
      {GX_ENUM_ACQUISITION_MODE, "AcquisitionMode", {}},
      {GX_COMMAND_ACQUISITION_START, "AcquisitionStart", {}},
      {GX_COMMAND_ACQUISITION_STOP, "AcquisitionStop", {}},
      {GX_ENUM_TRIGGER_MODE, "TriggerMode", {}},
      {GX_COMMAND_TRIGGER_SOFTWARE, "TriggerSoftware", {}},
      {GX_ENUM_TRIGGER_ACTIVATION, "TriggerActivation", {{0, "FallingEdge"}, {1, "RisingEdge"}}},
      {GX_FLOAT_EXPOSURE_TIME, "ExposureTime", {}},
      {GX_ENUM_EXPOSURE_AUTO, "ExposureAuto", kAuto},
      {GX_FLOAT_TRIGGER_FILTER_RAISING, "TriggerFilterRaisingEdge", {}},
      {GX_ENUM_TRIGGER_SOURCE,
       "TriggerSource",
       {{0, "Software"}, {1, "Line0"}, {2, "Line1"}, {3, "Line2"}, {4, "Line3"}}},
      {GX_ENUM_EXPOSURE_MODE, "ExposureMode", {}},
      {GX_FLOAT_TRIGGER_DELAY, "TriggerDelay", {}},
      {GX_ENUM_ACQUISITION_FRAME_RATE_MODE, "AcquisitionFrameRateMode", {}},
      {GX_ENUM_ACQUISITION_STATUS_SELECTOR, "AcquisitionStatusSelector", {}},
      {GX_ENUM_LINE_SELECTOR, "LineSelector", {}},
      {GX_ENUM_LINE_MODE, "LineMode", {}},
      {GX_ENUM_LINE_SOURCE, "LineSource", {{0, "ExposureActive"}, {6, "FrameTriggerWait"}}},
      {GX_ENUM_GAIN_AUTO, "GainAuto", kAuto},
      {GX_ENUM_GAIN_SELECTOR, "GainSelector", {}},
      {GX_ENUM_BALANCE_WHITE_AUTO, "BalanceWhiteAuto", kAuto},
      {GX_ENUM_BALANCE_RATIO_SELECTOR, "BalanceRatioSelector", {}},
      {GX_FLOAT_BALANCE_RATIO, "BalanceRatio", {}},
      {GX_FLOAT_GAIN, "Gain", {}},
      {GX_FLOAT_AUTO_GAIN_MIN, "AutoGainMin", {}},
      {GX_FLOAT_AUTO_GAIN_MAX, "AutoGainMax", {}},
      {GX_FLOAT_AUTO_EXPOSURE_TIME_MIN, "AutoExposureTimeLowerLimit", {}},
      {GX_FLOAT_AUTO_EXPOSURE_TIME_MAX, "AutoExposureTimeUpperLimit", {}},
      {GX_INT_AWBROI_OFFSETX, "AWBROIOffsetX", {}},
      {GX_INT_AWBROI_OFFSETY, "AWBROIOffsetY", {}},
      {GX_INT_AWBROI_WIDTH, "AWBROIWidth", {}},
      {GX_INT_AWBROI_HEIGHT, "AWBROIHeight", {}},
  };
  return table;
}

}  // namespace

// Scans the table from the top, so the first record wins if an identifier is ever listed twice.
// The pointer refers into the static table: the caller must not free it, and must test it for null
// before use.
const GxFeature* FindGxFeature(GX_FEATURE_ID id) {
  for (const GxFeature& feature : Table()) {
    if (feature.id == id) return &feature;
  }
  return nullptr;
}

// The kind is the highest hexadecimal digit: 0x30000BC2 shifted right by 28 gives 3, an
// Enumeration. Stream identifiers such as 0x14000010 give 1 and reach the default, Integer.
// Unlisted digits end there too, so an answer does not show that the identifier exists;
// FindGxFeature tells that.
FeatureKind GxKindOf(GX_FEATURE_ID id) {
  switch ((static_cast<uint32_t>(id) >> 28) & 0xF) {
    case 2: return FeatureKind::Float;
    case 3: return FeatureKind::Enumeration;
    case 4: return FeatureKind::Boolean;
    case 5: return FeatureKind::String;
    case 7: return FeatureKind::Command;
    default: return FeatureKind::Integer;
  }
}

std::vector<Feature> DahengVendorFeatures() {
  using namespace FeatureBuilders;
  // The enumeration numbers here already equal the values in GxIAPI.h, for example
  // "FrameTriggerWait" 1 and "All" 0, which is why their table records need no translation.
  // Renumbering an entry here would call for a list there.
  return {
      Enumeration("AcquisitionFrameRateMode", "Off", {{"Off", 0}, {"On", 1}}),
      Float("TriggerFilterRaisingEdge", 0, 0, 5000),
      Integer("DeviceLinkSelector", 0, 0, 0),
      Enumeration("DeviceLinkThroughputLimitMode", "Off", {{"Off", 0}, {"On", 1}}),
      Integer("DeviceLinkThroughputLimit", 400000000, 80000000, 400000000, 8),
      Integer("StreamTransferSize", 65536, 1024, 16777216, 1024),
      Integer("StreamTransferNumberUrb", 16, 1, 64),
      Enumeration("GainSelector", "All", {{"All", 0}, {"Red", 1}, {"Green", 2}, {"Blue", 3}}),
      Float("AutoGainMin", 0, 0, 24),
      Float("AutoGainMax", 24, 0, 24),
      Integer("AWBROIOffsetX", 0, 0, 65535),
      Integer("AWBROIOffsetY", 0, 0, 65535),
      Integer("AWBROIWidth", 64, 1, 65535),
      Integer("AWBROIHeight", 64, 1, 65535),
      Enumeration("AcquisitionStatusSelector", "AcquisitionTriggerWait",
                  {{"AcquisitionTriggerWait", 0}, {"FrameTriggerWait", 1}}),
  };
}

}  // namespace Zelk::Sim::Daheng
