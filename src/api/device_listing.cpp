#include <zelk/system.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "api/device_info.h"
#include "api/device_matching.h"
#include "api/device_slots.h"
#include "api/handle_registry.h"
#include "api/lifecycle.h"
#include "api/public_call.h"
#include "foundation/error_codes.h"

namespace Zelk {
namespace {

// Room for the boards of one discovery.
constexpr std::int32_t kListRecords = 128;

// Serialises listings (and with them SystemFindDevice). Nothing else waits for it.
std::mutex& DeviceListMutex() {
  static std::mutex mutex;
  return mutex;
}

Device AsDevice(Handle handle) {
  Device device;
  device.slot = handle.slot;
  device.id = handle.id;
  return device;
}

// The devices in use in the order the Device system keeps its used slots: the most recently
// allocated first for slots never released.
std::vector<Handle> KnownDevices() {
  DeviceSystem& devices = Registry().devices;
  const auto lock = devices.Lock();
  std::vector<Handle> known;
  for (std::uint32_t position = devices.FreeCount() + 1; position <= DeviceSystem::kCapacity; ++position) {
    const std::uint32_t slot = devices.SlotAtPosition(position);
    if (devices.At(slot).device) known.push_back({slot, devices.At(slot).id});
  }
  return known;
}

// Destroys the device unless its board, a camera of it or a model holds it open; false when it is
// kept.
bool DestroyUnlessInUse(Handle handle) {
  LockedDevice locked = LockDevice(handle);
  if (!locked) return true;
  if (locked->InUse()) return false;
  RemoveDevice(handle, locked);
  return true;
}

// A new device for the record in a slot of its own. The invalid handle when the platform has no board
// for the record, or when no slot is free (*full is then set).
Handle RegisterNewDevice(const PublicCall& call, const std::shared_ptr<Platform>& platform, const BrixInfo& record,
                         bool* full) {
  DeviceSystem& devices = Registry().devices;
  Handle handle;
  {
    const auto lock = devices.Lock();
    handle = devices.Allocate();
  }
  if (handle.slot == 0) {
    call.Log(spdlog::level::err, "Device system is used up: {0}:{1}!", handle.slot, handle.id);
    *full = true;
    return {};
  }
  std::shared_ptr<ListedDevice> device;
  try {
    device = BuildListedDevice(platform, record);
  } catch (...) {
    const auto lock = devices.Lock();
    devices.Deallocate(handle);
    throw;
  }
  const auto lock = devices.Lock();
  if (!device) {
    devices.Deallocate(handle);
    return {};
  }
  devices.At(handle.slot).device = std::move(device);
  return handle;
}

// One listing: reconciles the registered devices with the boards that answer now and returns the
// handles of the devices listed, in order.
std::vector<Handle> ListDevices(const PublicCall& call, int list_type) {
  InitSystem();
  const std::lock_guard<std::mutex> list_lock(DeviceListMutex());
  if (!Registry().inited) InitSystem();

  const std::shared_ptr<Platform> platform = CurrentPlatform();
  std::vector<BrixInfo> records(kListRecords);
  const std::int32_t found = platform->ListBrixInfos(records.data(), kListRecords, PortMaskOf(list_type));
  const std::size_t n = static_cast<std::size_t>(std::clamp<std::int32_t>(found, 0, kListRecords));
  std::vector<bool> consumed(n, false);
  std::vector<Handle> listed;

  for (const Handle handle : KnownDevices()) {
    LockedDevice locked = LockDevice(handle);
    if (!locked) continue;
    std::size_t match = n;
    for (std::size_t i = 0; i < n && match == n; ++i) {
      if (!consumed[i] && RecordMatches(locked->Description(), records[i])) match = i;
    }
    if (match < n) consumed[match] = true;
    if (locked->InUse()) {
      listed.push_back(handle);
      continue;
    }
    if (match == n) {
      RemoveDevice(handle, locked);
      continue;
    }
    // Found again with nothing of it open: rebuilt from the fresh description, so a changed camera
    // configuration takes effect, in the same slot with the same id.
    std::shared_ptr<ListedDevice> rebuilt = BuildListedDevice(platform, records[match]);
    if (!rebuilt) {
      RemoveDevice(handle, locked);
      continue;
    }
    ReplaceDevice(handle, locked, std::move(rebuilt));
    listed.push_back(handle);
  }

  bool full = false;
  for (std::size_t i = 0; i < n && !full; ++i) {
    if (consumed[i] || !IsNewDeviceCandidate(records[i])) continue;
    const Handle handle = RegisterNewDevice(call, platform, records[i], &full);
    if (handle.slot != 0) listed.push_back(handle);
  }

  std::vector<Handle> kept;
  for (const Handle handle : listed) {
    const std::shared_ptr<ListedDevice> device = FindDevice(handle);
    if (!device) continue;
    if (IsUnlistedProduct(device->Description())) {
      DestroyUnlessInUse(handle);
      continue;
    }
    kept.push_back(handle);
  }
  call.Log(spdlog::level::debug, "Find specified camera");
  SetLastError(Zelk_Error_OK);
  return kept;
}

}  // namespace

int SystemListDevices(std::vector<Device>* devices, SystemListDeviceType::Enum type) {
  return PublicCall("SystemListDevices").Run(0, [&](const PublicCall& call) {
    if (devices == nullptr) {
      InitSystem();
      call.Fail(Zelk_Error_InvalidInput, spdlog::level::err, "pdevices is nullptr!");
      return 0;
    }
    devices->clear();
    for (const Handle handle : ListDevices(call, type)) devices->push_back(AsDevice(handle));
    return static_cast<int>(devices->size());
  });
}

int SystemListDevices(Device* devices, std::size_t capacity, std::size_t* count, SystemListDeviceType::Enum type) {
  return PublicCall("SystemListDevices").Run(0, [&](const PublicCall& call) {
    if (count != nullptr) *count = 0;
    if ((devices == nullptr && capacity > 0) || count == nullptr) {
      InitSystem();
      call.Fail(Zelk_Error_InvalidInput, spdlog::level::err, "pdevices or pcount is nullptr!");
      return 0;
    }
    const std::vector<Handle> found = ListDevices(call, type);
    const std::size_t copied = std::min(capacity, found.size());
    for (std::size_t i = 0; i < copied; ++i) devices[i] = AsDevice(found[i]);
    // The devices that did not fit go, except those that something holds open: they stay
    // registered and come back in the next listing.
    for (std::size_t i = copied; i < found.size(); ++i) DestroyUnlessInUse(found[i]);
    *count = copied;
    return static_cast<int>(found.size());
  });
}

Device SystemFindDevice(const char* serialNumber) {
  return PublicCall("SystemFindDevice").Run(Device{}, [&](const PublicCall& call) {
    InitSystem();
    if (serialNumber == nullptr) {
      call.Fail(Zelk_Error_InvalidInput, spdlog::level::err, "serialNumber is nullptr");
      return Device{};
    }
    for (const Handle handle : ListDevices(call, SystemListDeviceType::All)) {
      const std::shared_ptr<ListedDevice> device = FindDevice(handle);
      if (device && std::strcmp(DescribeDevice(device->Description()).sn, serialNumber) == 0) {
        SetLastError(Zelk_Error_OK);
        return AsDevice(handle);
      }
    }
    call.Fail(Zelk_Error_DeviceInvalid, spdlog::level::err, "Device not found! {}", serialNumber);
    return Device{};
  });
}

}  // namespace Zelk
