#pragma once

#include "camera/camera_without_sdk.h"

namespace Zelk {

// Hikvision USB3 cameras on the MvCameraControl SDK.
class HikCameraUSB : public CameraWithoutSdk {
 public:
  explicit HikCameraUSB(const CameraInfo& info) : CameraWithoutSdk(info) {}
};

// Hikvision GigE cameras on the MvCameraControl SDK.
class HikCameraGigE : public CameraWithoutSdk {
 public:
  explicit HikCameraGigE(const CameraInfo& info) : CameraWithoutSdk(info) {}
};

}  // namespace Zelk
