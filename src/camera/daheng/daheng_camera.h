#pragma once

#include "camera/camera_without_sdk.h"

namespace Zelk {

// Daheng USB3 cameras on the GxIAPI library.
class DahengCamera : public CameraWithoutSdk {
 public:
  explicit DahengCamera(const CameraInfo& info) : CameraWithoutSdk(info) {}
};

}  // namespace Zelk
