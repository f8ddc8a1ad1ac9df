#include "api/handle_registry.h"

#include <vector>

#include "api/listed_device.h"

namespace Zelk {

HandleRegistry& Registry() {
  static HandleRegistry registry;
  return registry;
}

namespace {

// Built at load, before any call can run and before the exit registry installs its runner, so that
// it is torn down only after the exit callbacks.
const bool g_registry_built = [] {
  Registry();
  return true;
}();

// Devices still registered at exit are left to the ending process: their cameras and boards belong
// to SDKs and sockets that may already be torn down. They stay reachable from here.
std::vector<std::shared_ptr<ListedDevice>>& DevicesLeftAtExit() {
  static auto* left = new std::vector<std::shared_ptr<ListedDevice>>();
  return *left;
}

}  // namespace

HandleRegistry::~HandleRegistry() {
  projectors.Reset();
  cameras.Reset();
  duets.Reset();
  solos.Reset();
  for (std::uint32_t slot = 1; slot <= DeviceSystem::kCapacity; ++slot) {
    DeviceImpl& record = devices.At(slot);
    if (record.device) DevicesLeftAtExit().push_back(std::move(record.device));
  }
  devices.Reset();
}

}  // namespace Zelk
