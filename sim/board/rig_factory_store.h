#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "sim/render/rig.h"

namespace Zelk::Sim {

// The factory-store keys with which the board simulator describes a rig (its board object's
// "factory" entry): every camera's calibration texts fitted from the geometry, under
// "str_left_camera_param31415926norm" and "..._535a" for board index 4 and "str_right_..." for 2,
// the projector type that lays the rig's patterns and the working distances the depth models were
// fitted over. False with the reason when a depth model cannot be fitted.
bool RigFactoryStore(const Rig& rig, nlohmann::json* store, std::string* error);

}  // namespace Zelk::Sim
