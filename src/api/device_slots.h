#pragma once

#include <zelk/types.h>

#include <memory>
#include <mutex>

#include "api/listed_device.h"

namespace Zelk {

// Access to the devices of the Device handle system, for device management and the device models.
// Nothing here waits for a listing: a listing holds a device's slot only for the moment in which it
// swaps or frees it.

// The device that `device` names, shared for the caller; null when the handle is invalid.
std::shared_ptr<ListedDevice> FindDevice(Handle device);

// A device held under its open lock. While it lives no listing replaces or destroys the device, and
// no other opening or closing of its board or cameras, and no other board exchange of device
// management, runs.
struct LockedDevice {
  std::shared_ptr<ListedDevice> device;
  std::unique_lock<std::mutex> lock;  // released before the share

  explicit operator bool() const { return device != nullptr; }
  ListedDevice* operator->() const { return device.get(); }
};

// The device that `device` names, under its open lock; empty when the handle is invalid or turns
// invalid before the lock is had. A device replaced meanwhile by a listing is looked up again.
LockedDevice LockDevice(Handle device);

// Retires the locked device and frees its slot. The device itself goes when its last share does.
void RemoveDevice(Handle handle, LockedDevice& locked);
// Retires the locked device and puts `replacement` into its slot, which keeps its id.
void ReplaceDevice(Handle handle, LockedDevice& locked, std::shared_ptr<ListedDevice> replacement);

// Whether the device's camera at board index `index` (4 left, 2 right) is still attached, as the
// camera itself answers; false when the handle or the camera is missing. The device models answer
// their connection queries with it, a listing on another thread changing nothing.
bool IsDeviceCameraConnected(Handle device, int index);

}  // namespace Zelk
