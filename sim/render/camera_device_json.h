#pragma once

#include <nlohmann/json.hpp>

#include "sim/render/camera_device.h"

namespace Zelk::Sim {

// The device part of one camera of a rig description; every key may be left out. Throws
// std::invalid_argument (or a JSON type error) on values that make no sense.
CameraDevice ReadCameraDevice(const nlohmann::json& camera);

// The fault kinds a rig may name.
bool IsKnownFaultKind(const std::string& kind);

}  // namespace Zelk::Sim
