#pragma once

#include "sim/camera_sdk/common/sim_status.h"

namespace Zelk::Sim::Hik {

// The SDK status of a simulated camera's answer.
int ToMvStatus(SimStatus status);

}  // namespace Zelk::Sim::Hik
