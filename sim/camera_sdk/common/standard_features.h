#pragma once

#include <string>

#include "sim/camera_sdk/common/feature_table.h"
#include "sim/render/rig.h"

namespace Zelk::Sim {

// Feature names the camera simulator itself acts on (the GenICam standard names); a vendor layer
// reaches them under its own names and numbers and passes them on.
namespace Features {
inline constexpr const char* kWidth = "Width";
inline constexpr const char* kHeight = "Height";
inline constexpr const char* kOffsetX = "OffsetX";
inline constexpr const char* kOffsetY = "OffsetY";
inline constexpr const char* kPayloadSize = "PayloadSize";
inline constexpr const char* kExposureTime = "ExposureTime";
inline constexpr const char* kGain = "Gain";
inline constexpr const char* kGamma = "Gamma";
inline constexpr const char* kGammaEnable = "GammaEnable";
inline constexpr const char* kTriggerMode = "TriggerMode";
inline constexpr const char* kTriggerSource = "TriggerSource";
inline constexpr const char* kTriggerDelay = "TriggerDelay";
inline constexpr const char* kTriggerSoftware = "TriggerSoftware";
inline constexpr const char* kPixelFormat = "PixelFormat";
inline constexpr const char* kBalanceRatioSelector = "BalanceRatioSelector";
inline constexpr const char* kBalanceRatio = "BalanceRatio";
inline constexpr const char* kAcquisitionStart = "AcquisitionStart";
inline constexpr const char* kAcquisitionStop = "AcquisitionStop";
inline constexpr const char* kUserSetLoad = "UserSetLoad";
inline constexpr const char* kResultingFrameRate = "ResultingFrameRate";
// Pixel format entries and their GenICam numbers.
inline constexpr const char* kMono8 = "Mono8";
inline constexpr const char* kBayerRG8 = "BayerRG8";
inline constexpr const char* kSoftwareSource = "Software";
}  // namespace Features

// The table every simulated camera starts from: region of interest (steps and limits from the rig),
// exposure, gain, gamma, trigger, lines, acquisition, pixel format, white balance (colour cameras),
// device texts and user sets, and the GigE stream features of GigE cameras.
FeatureTable StandardFeatures(const CameraRig& camera, const std::string& vendor_name);

// The vendor's name as its SDK lists it (1 Basler, 2 Hikvision, 3 Daheng).
std::string UsualVendorName(int manufacturer);

}  // namespace Zelk::Sim
