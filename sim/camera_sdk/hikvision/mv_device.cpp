/*
 * Maps the opaque handles of the C interface to the devices behind them. AddDevice enters a device
 * in a table guarded by a mutex, and FindDevice hands out shared ownership, so a device outlives
 * its removal until the calls already using it return. UsableDevice adds the check that the device
 * is open, and RemoveDevice closes what is still open. PrepareCameras loads the rig and installs
 * the vendor features that the cameras are used with.
 */
#include "mv_device.h"

#include <unistd.h>

#include <map>
#include <mutex>

#include "device_features.h"
#include "mv_status.h"
#include "sim/camera_sdk/common/camera_system.h"

namespace Zelk::Sim::Hik {
namespace {

// Frame buffers a new handle keeps until MV_CC_SetImageNodeNum says otherwise.
constexpr std::size_t kDefaultImageNodes = 8;

struct DeviceTable {
  std::mutex mutex;
  std::map<void*, std::shared_ptr<MvDevice>> devices;
  std::uint64_t created = 0;
};

DeviceTable& Table() {
  static DeviceTable table;
  return table;
}

}  // namespace

MvDevice::MvDevice(std::shared_ptr<SimCamera> sim_camera, unsigned int transport, std::string owner_name)
    : camera(std::move(sim_camera)), layer(transport), owner(std::move(owner_name)), queue(kDefaultImageNodes) {}

std::shared_ptr<MvDevice> FindDevice(void* handle) {
  DeviceTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  const auto found = table.devices.find(handle);
  return found == table.devices.end() ? nullptr : found->second;
}

// The handle is the device's own address, used as the table key. The counter keeps owner names
// distinct even if a later device gets the same address.
void* AddDevice(std::shared_ptr<SimCamera> camera, unsigned int layer) {
  DeviceTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  // Every handle opens as an owner of its own, as two processes would.
  const std::string owner = "mvs:" + std::to_string(getpid()) + ":" + std::to_string(++table.created);
  auto device = std::make_shared<MvDevice>(std::move(camera), layer, owner);
  void* handle = device.get();
  table.devices.emplace(handle, std::move(device));
  return handle;
}

bool RemoveDevice(void* handle) {
  std::shared_ptr<MvDevice> device;
  {
    DeviceTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.devices.find(handle);
    if (found == table.devices.end()) return false;
    // Moving the device out lets the camera be closed without the table's lock, so calls on other
    // handles need not wait.
    device = std::move(found->second);
    table.devices.erase(found);
  }
  // The exchange lets just one of this function and MV_CC_CloseDevice do the closing. The sink is
  // removed while `device` is still held here, because it keeps a bare pointer to the device.
  if (device->open.exchange(false)) {
    device->grabbing = false;
    device->camera->SetSink(nullptr);
    device->camera->Close();
  }
  return true;
}

int UsableDevice(void* handle, std::shared_ptr<MvDevice>* device) {
  *device = FindDevice(handle);
  if (*device == nullptr) return MV_E_INVALID_HANDLE;
  // The device is handed over even with MV_E_CALL_ORDER, so callers must go by the status.
  return (*device)->open ? MV_OK : MV_E_CALL_ORDER;
}

bool SendsHb(MvDevice& device) {
  if (device.layer != MV_GIGE_DEVICE) return false;
  std::string entry;
  int64_t number = 0;
  // A camera that does not answer for this feature counts as sending uncompressed frames.
  return device.camera->GetEnum("ImageCompressionMode", &entry, &number) == SimStatus::Ok && entry == "HB";
}

bool PrepareCameras() {
  CameraSystem& system = CameraSystem::Instance();
  if (system.EnsureLoaded() != SimStatus::Ok) return false;
  static std::once_flag once;
  static bool prepared = false;
  // A failed load returns before this point, so a later call can try again. The outcome of
  // installing the features is kept for good, failure included.
  std::call_once(once, [&] { prepared = system.SetVendorFeatures(kHikvision, HikvisionFeatures()); });
  return prepared;
}

}  // namespace Zelk::Sim::Hik
