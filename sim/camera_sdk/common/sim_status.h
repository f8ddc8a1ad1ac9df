#pragma once

#include "sim/camera_sdk/common/camera_sim_api.h"

namespace Zelk::Sim {

// What a simulated camera answers; each vendor layer maps these onto its SDK's own status values.
enum class SimStatus {
  Ok = 0,
  NotAvailable,     // the camera has no such feature (or the feature is gone for this access)
  NotWritable,      // a read-only feature
  Refused,          // the camera refused the write
  OutOfRange,       // beyond the feature's limits or off its increment
  WrongKind,        // the feature is of another kind than the access
  UnknownEntry,     // no such enumeration entry
  NotOpen,          // the operation needs the camera open by the caller
  Disconnected,     // the camera is gone from its link
  Occupied,         // another owner holds the camera
  Timeout,          // nothing arrived in time
  InvalidArgument,  // a null pointer, a bad address text, a length beyond memory
};

ZELK_SIM_API const char* SimStatusText(SimStatus status);

}  // namespace Zelk::Sim
