#pragma once

#include <memory>

#include "pylon/tl_factory.h"
#include "sim/camera_sdk/common/sim_camera.h"

namespace Zelk::Sim::Basler {

// The owner name a camera opened through this layer shows to other owners.
constexpr const char* kOwner = "pylon";

// A device the factory created for one simulated Basler camera.
class PylonDevice final : public Pylon::IPylonDevice {
 public:
  explicit PylonDevice(std::shared_ptr<SimCamera> camera);
  const Pylon::CDeviceInfo& GetDeviceInfo() const override { return info_; }
  const std::shared_ptr<SimCamera>& Camera() const { return camera_; }

 private:
  std::shared_ptr<SimCamera> camera_;
  Pylon::CDeviceInfo info_;
};

// What a listing or a created device tells of the camera.
Pylon::CDeviceInfo DeviceInfoOf(const SimCamera& camera);

}  // namespace Zelk::Sim::Basler
