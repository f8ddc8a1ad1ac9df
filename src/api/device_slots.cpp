/*
 * Looks up, locks, removes and swaps the devices behind handles. Two locks are involved: a
 * device's open lock is taken first and the Device system's lock, held briefly, inside it. Keep
 * that order, or two threads can block each other.
 */
#include "api/device_slots.h"

#include <utility>

#include "api/handle_registry.h"

namespace Zelk {

// The share is taken under the system lock, so a removal cannot destroy the device in between. A
// slot still being filled gives null too.
std::shared_ptr<ListedDevice> FindDevice(Handle device) {
  DeviceSystem& devices = Registry().devices;
  const auto lock = devices.Lock();
  if (!devices.IsValid(device)) return nullptr;
  return devices.At(device.slot).device;
}

LockedDevice LockDevice(Handle device) {
  for (;;) {
    // FindDevice has released the system lock before the wait for the open lock begins.
    LockedDevice locked{FindDevice(device), {}};
    if (!locked) return locked;
    locked.lock = locked->Acquisition().GetOpenLock();
    // A retired device has left its slot already (both happen under this lock): look again.
    if (!locked->Retired()) return locked;
  }
}

void RemoveDevice(Handle handle, LockedDevice& locked) {
  locked->Retire();
  DeviceSystem& devices = Registry().devices;
  const auto lock = devices.Lock();
  if (!devices.IsValid(handle) || devices.At(handle.slot).device != locked.device) return;
  // The share in locked keeps the device, and the mutex being held, alive past this.
  devices.At(handle.slot).device.reset();
  devices.Deallocate(handle);
}

void ReplaceDevice(Handle handle, LockedDevice& locked, std::shared_ptr<ListedDevice> replacement) {
  locked->Retire();
  DeviceSystem& devices = Registry().devices;
  const auto lock = devices.Lock();
  if (!devices.IsValid(handle) || devices.At(handle.slot).device != locked.device) return;
  devices.At(handle.slot).device = std::move(replacement);
}

bool IsDeviceCameraConnected(Handle device, int index) {
  const std::shared_ptr<ListedDevice> listed = FindDevice(device);
  if (!listed) return false;
  const std::shared_ptr<Camera2D> camera = listed->Acquisition().GetCamera(index);
  return camera && camera->IsPhysicallyConnected();
}

}  // namespace Zelk
