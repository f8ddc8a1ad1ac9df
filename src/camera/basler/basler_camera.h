#pragma once

#include "camera/camera_without_sdk.h"

namespace Zelk {

// Basler USB3 cameras on the pylon SDK.
class BaslerCameraUSB : public CameraWithoutSdk {
 public:
  explicit BaslerCameraUSB(const CameraInfo& info) : CameraWithoutSdk(info) {}
};

// Basler GigE cameras on the pylon SDK.
class BaslerCameraGigE : public CameraWithoutSdk {
 public:
  explicit BaslerCameraGigE(const CameraInfo& info) : CameraWithoutSdk(info) {}
};

}  // namespace Zelk
