#pragma once

#include <string>

#include "GxIAPI.h"
#include "sim/camera_sdk/common/sim_status.h"

namespace Zelk::Sim::Daheng {

// Records `status` with its text as the calling thread's last error and returns it.
GX_STATUS Fail(GX_STATUS status, const std::string& text);

// The status a camera's answer becomes; a failure is recorded as the last error, naming `what`.
GX_STATUS FromSim(SimStatus status, const std::string& what);

}  // namespace Zelk::Sim::Daheng
