/*
 * Builds the feature table of a simulated camera from its rig entry. StandardFeatures starts with
 * an empty table and passes it through five helpers, each adding one group of features with the
 * builder functions. The rig's size, region steps, colour flag and port type decide some limits
 * and whether certain features exist at all; the other defaults and ranges are fixed here. The
 * table is returned by value, so each call yields a fresh one.
 */
#include "sim/camera_sdk/common/standard_features.h"

#include <utility>
#include <vector>

#include "sim/camera_sdk/common/feature_builders.h"

namespace Zelk::Sim {
namespace {

using namespace FeatureBuilders;

// Shared by the exposure, gain and white balance automatics, so the three agree on the number
// behind each mode.
const Entries kAutoModes = {{"Off", 0}, {"Once", 1}, {"Continuous", 2}};
const Entries kLines = {{"Line0", 0}, {"Line1", 1}, {"Line2", 2}, {"Line3", 3}, {"Line4", 4}};

void AddRegion(const CameraRig& camera, FeatureTable* t) {
  const RoiSteps& s = camera.device.roi;
  t->Define(ReadOnly(Integer("SensorWidth", camera.width, camera.width, camera.width)));
  t->Define(ReadOnly(Integer("SensorHeight", camera.height, camera.height, camera.height)));
  t->Define(ReadOnly(Integer("WidthMax", camera.width, camera.width, camera.width)));
  t->Define(ReadOnly(Integer("HeightMax", camera.height, camera.height, camera.height)));
  // The arguments run default, lowest, highest, step: the region starts at the full sensor and can
  // only shrink from there.
  t->Define(Integer(Features::kWidth, camera.width, s.width_min, camera.width, s.width));
  t->Define(Integer(Features::kHeight, camera.height, s.height_min, camera.height, s.height));
  // With the region at full size there is no room to shift it, so both offsets start with the
  // range 0 to 0.
  t->Define(Integer(Features::kOffsetX, 0, 0, 0, s.offset_x));
  t->Define(Integer(Features::kOffsetY, 0, 0, 0, s.offset_y));
  // One byte per pixel, as both pixel formats here have 8 bits. Widening the first factor makes
  // the product 64-bit: 50000 by 50000 is 2500000000, beyond a signed 32-bit number.
  const int64_t bytes = int64_t{camera.width} * camera.height;
  t->Define(ReadOnly(Integer(Features::kPayloadSize, bytes, 0, bytes)));
}

void AddTrigger(FeatureTable* t) {
  t->Define(Enumeration("TriggerSelector", "FrameStart", {{"FrameStart", 0}, {"FrameBurstStart", 6}}));
  t->Define(Enumeration(Features::kTriggerMode, "Off", {{"Off", 0}, {"On", 1}}));
  // A copy, since kLines also serves LineSelector, which must not offer the software source.
  Entries sources = kLines;
  sources.emplace_back(Features::kSoftwareSource, 7);
  t->Define(Enumeration(Features::kTriggerSource, "Line0", sources));
  t->Define(Enumeration("TriggerActivation", "RisingEdge",
                        {{"RisingEdge", 0}, {"FallingEdge", 1}, {"AnyEdge", 2}, {"LevelHigh", 3}, {"LevelLow", 4}}));
  t->Define(Float(Features::kTriggerDelay, 0.0, 0.0, 1e6));
  t->Define(Command(Features::kTriggerSoftware));
  t->Define(Enumeration("LineSelector", "Line0", kLines));
  // Tied to LineSelector by name: which line such a setting concerns depends on the selector's
  // current entry.
  t->Define(SelectedBy(Enumeration("LineMode", "Input", {{"Input", 0}, {"Output", 1}, {"Strobe", 8}}), "LineSelector"));
  t->Define(SelectedBy(Boolean("LineInverter", false), "LineSelector"));
  t->Define(SelectedBy(Enumeration("LineSource", "ExposureActive", {{"ExposureActive", 0}, {"FrameTriggerWait", 1}}),
                       "LineSelector"));
  t->Define(SelectedBy(Integer("LineDebouncerTime", 0, 0, 1000000), "LineSelector"));
  t->Define(SelectedBy(Boolean("StrobeEnable", false), "LineSelector"));
}

void AddAcquisition(FeatureTable* t) {
  t->Define(Enumeration("AcquisitionMode", "Continuous", {{"SingleFrame", 0}, {"MultiFrame", 1}, {"Continuous", 2}}));
  t->Define(Command(Features::kAcquisitionStart));
  t->Define(Command(Features::kAcquisitionStop));
  t->Define(Boolean("AcquisitionFrameRateEnable", false));
  t->Define(Float("AcquisitionFrameRate", 30.0, 0.1, 1000.0));
  t->Define(Integer("AcquisitionBurstFrameCount", 1, 1, 1023));
  t->Define(ReadOnly(Float(Features::kResultingFrameRate, 0.0, 0.0, 1e9)));
}

void AddImage(const CameraRig& camera, FeatureTable* t) {
  t->Define(Float(Features::kExposureTime, 10000.0, 15.0, 10000000.0));
  t->Define(Enumeration("ExposureAuto", "Off", kAutoModes));
  t->Define(Enumeration("ExposureMode", "Timed", {{"Timed", 1}, {"TriggerWidth", 2}}));
  // Both limits start at the ends of the ExposureTime range, so they narrow nothing until changed.
  t->Define(Float("AutoExposureTimeLowerLimit", 15.0, 15.0, 10000000.0));
  t->Define(Float("AutoExposureTimeUpperLimit", 10000000.0, 15.0, 10000000.0));
  t->Define(Float(Features::kGain, 0.0, 0.0, 24.0));
  t->Define(Enumeration("GainAuto", "Off", kAutoModes));
  t->Define(Float(Features::kGamma, 1.0, 0.25, 4.0));
  t->Define(Boolean(Features::kGammaEnable, false));
  t->Define(Enumeration("GammaSelector", "User", {{"User", 1}, {"sRGB", 2}}));
  // A mono camera gets neither the Bayer entry nor the white balance features; they are absent
  // from this table rather than present with neutral values.
  if (camera.device.colour) {
    t->Define(Enumeration(Features::kPixelFormat, Features::kBayerRG8,
                          {{Features::kBayerRG8, 0x01080009}, {Features::kMono8, 0x01080001}}));
    t->Define(ReadOnly(Enumeration("PixelColorFilter", "BayerRG", {{"BayerRG", 2}})));
    t->Define(Enumeration(Features::kBalanceRatioSelector, "Red", {{"Red", 0}, {"Green", 1}, {"Blue", 2}}));
    t->Define(SelectedBy(Float(Features::kBalanceRatio, 1.0, 0.0, 15.99), Features::kBalanceRatioSelector));
    t->Define(Enumeration("BalanceWhiteAuto", "Off", kAutoModes));
  } else {
    t->Define(Enumeration(Features::kPixelFormat, Features::kMono8, {{Features::kMono8, 0x01080001}}));
  }
}

void AddDevice(const CameraRig& camera, const std::string& vendor_name, FeatureTable* t) {
  t->Define(Text("DeviceVendorName", vendor_name));
  t->Define(Text("DeviceModelName", camera.device.model_name));
  t->Define(Text("DeviceSerialNumber", camera.serial));
  t->Define(Text("DeviceUserID", "", true));
  t->Define(Enumeration("UserSetSelector", "Default", {{"Default", 0}, {"UserSet1", 1}, {"UserSet2", 2}}));
  t->Define(Command(Features::kUserSetLoad));
  t->Define(Command("UserSetSave"));
  t->Define(Command("UserDataSave"));
  // Port type 2 marks a GigE camera. The packet size moves in steps of 4, and the default 1500
  // lies 231 steps above the minimum 576.
  if (camera.device.port_type == 2) {
    t->Define(Integer("GevSCPSPacketSize", 1500, 576, 9000, 4));
    t->Define(Integer("GevHeartbeatTimeout", 3000, 500, 600000));
    t->Define(Integer("GevSCPD", 0, 0, 100000));
  }
}

}  // namespace

std::string UsualVendorName(int manufacturer) {
  switch (manufacturer) {
    case 1: return "Basler";
    case 3: return "Daheng Imaging";
    // Covers 2 and also any number without a case, so an unknown maker gets this name instead of
    // an error.
    default: return "Hikrobot";
  }
}

FeatureTable StandardFeatures(const CameraRig& camera, const std::string& vendor_name) {
  FeatureTable t;
  AddRegion(camera, &t);
  AddTrigger(&t);
  AddAcquisition(&t);
  AddImage(camera, &t);
  AddDevice(camera, vendor_name, &t);
  return t;
}

}  // namespace Zelk::Sim
