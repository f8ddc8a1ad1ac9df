/*
 * Lists the connected GigE cameras and changes their addressing by MAC address. Every call
 * collects the reachable cameras anew, so one unplugged in between is no longer found.
 * Broadcasting stores the persistent address and the mode in the camera; restarting afterwards
 * puts the stored address into force, so a new address needs both calls in this order.
 */
#include "gige_transport_layer.h"

#include <strings.h>

#include "pylon_device.h"
#include "sim/camera_sdk/common/camera_system.h"

namespace Zelk::Sim::Basler {
namespace {

std::vector<std::shared_ptr<SimCamera>> ReachableGigECameras() {
  std::vector<std::shared_ptr<SimCamera>> found;
  for (auto& camera : CameraSystem::Instance().Cameras(1)) {
    if (camera->PortType() == 2 && camera->IsConnected()) found.push_back(std::move(camera));
  }
  return found;
}

std::shared_ptr<SimCamera> ByMac(const std::string& mac) {
  for (auto& camera : ReachableGigECameras()) {
    // Hex digits may come in either case: "0A:1B" matches "0a:1b". The separators must be the
    // same.
    if (strcasecmp(camera->Ip().mac.c_str(), mac.c_str()) == 0) return camera;
  }
  return nullptr;
}

}  // namespace

int GigETransportLayer::EnumerateAllDevices(Pylon::DeviceInfoList_t& list, bool add_to_list) {
  // Without add_to_list old entries are dropped. With it, a list of 2 and 3 reachable cameras ends
  // with 5 entries, yet the result is 3, the number added by this call.
  if (!add_to_list) list.clear();
  int listed = 0;
  for (const auto& camera : ReachableGigECameras()) {
    list.push_back(DeviceInfoOf(*camera));
    ++listed;
  }
  return listed;
}

bool GigETransportLayer::BroadcastIpConfiguration(const Pylon::String_t& mac, bool enable_persistent_ip,
                                                  bool enable_dhcp, const Pylon::String_t& ip,
                                                  const Pylon::String_t& subnet_mask,
                                                  const Pylon::String_t& default_gateway, const Pylon::String_t&) {
  const auto camera = ByMac(mac);
  if (camera == nullptr) return false;
  // A persistent address the device cannot hold is refused before any switch changes.
  if (enable_persistent_ip && camera->SetPersistentIp(ip, subnet_mask, default_gateway) != SimStatus::Ok) {
    return false;
  }
  // With persistent addressing off, the three address arguments are ignored and only the mode is
  // set.
  return camera->SetIpMode(enable_persistent_ip, enable_dhcp) == SimStatus::Ok;
}

bool GigETransportLayer::RestartIpConfiguration(const Pylon::String_t& mac) {
  const auto camera = ByMac(mac);
  if (camera == nullptr) return false;
  // A copy, so the strings handed to ForceIp below do not refer to camera state that the call may
  // change.
  const IpConfiguration ip = camera->Ip();
  // No address server answers on the camera network: a device on DHCP keeps the address it has.
  if (!ip.persistent) return true;
  return camera->ForceIp(ip.persistent_ip, ip.persistent_netmask, ip.persistent_gateway) == SimStatus::Ok;
}

}  // namespace Zelk::Sim::Basler
