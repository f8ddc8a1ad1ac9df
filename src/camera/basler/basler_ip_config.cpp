/*
 * Lists the Basler GigE cameras with their addressing and gives one of them, picked by serial
 * number, a new configuration. Both entry points open a session that starts pylon and holds the
 * GigE transport layer, enumerate through that layer, and turn pylon exceptions into a return
 * code. Nothing is kept between calls, so each one enumerates afresh.
 */
#include "camera/basler/basler_ip_config.h"

#include <arpa/inet.h>
#include <pylon/PylonIncludes.h>
#include <pylon/gige/GigETransportLayer.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "foundation/log.h"

namespace Zelk {
namespace {

// pylon for one pass, and the GigE transport layer it offers (null when it is not installed); both
// released on every path.
class GigESession {
 public:
  // A failed CreateTl is caught here because an exception leaving the constructor would skip the
  // destructor, and with it the PylonTerminate that pairs with PylonInitialize.
  GigESession() {
    Pylon::PylonInitialize();
    try {
      layer_ = Pylon::CTlFactory::GetInstance().CreateTl("BaslerGigE");
    } catch (const GenICam::GenericException&) {
      layer_ = nullptr;
    }
  }
  // The layer goes back to the factory first, since it must not be used once pylon has terminated.
  ~GigESession() {
    if (layer_ != nullptr) Pylon::CTlFactory::GetInstance().ReleaseTl(layer_);
    Pylon::PylonTerminate(true);
  }
  // A copy would release the same layer and terminate pylon a second time.
  GigESession(const GigESession&) = delete;
  GigESession& operator=(const GigESession&) = delete;

  // The cast of a null layer is null as well, so callers need only one check.
  Pylon::IGigETransportLayer* GigE() const { return dynamic_cast<Pylon::IGigETransportLayer*>(layer_); }

 private:
  Pylon::ITransportLayer* layer_ = nullptr;
};

// A dotted address as a 32-bit number in network order; 0 for a text that is none.
std::uint32_t AddressOf(const std::string& text) {
  in_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1 ? address.s_addr : 0;
}

// Persistent addressing is tested first and wins when both flags are set; 2 means neither is
// active. 0 and 1 match the network types SetIpConfigBasler accepts.
int ModeOf(const Pylon::CDeviceInfo& info) {
  if (info.IsPersistentIpActive()) return 1;
  if (info.IsDhcpActive()) return 0;
  return 2;
}

// 3 when camera and host interface lie in different subnets, else 1 when the camera can be opened
// for control and 2 when it cannot. XOR leaves the differing bits and the mask drops the host
// part: under a 24-bit mask, host bytes 20 and 7 still count as one subnet.
int StatusOf(const Pylon::CDeviceInfo& info) {
  const std::uint32_t mask = AddressOf(info.GetSubnetMask());
  if (((AddressOf(info.GetIpAddress()) ^ AddressOf(info.GetInterface())) & mask) != 0) return 3;
  Pylon::EDeviceAccessiblityInfo accessibility = Pylon::Accessibility_Unknown;
  Pylon::CTlFactory::GetInstance().IsDeviceAccessible(info, Pylon::Control, &accessibility);
  return accessibility == Pylon::Accessibility_Ok ? 1 : 2;
}

}  // namespace

int ListIpConfigBasler(std::vector<CameraIpConfigEntry>* entries) {
  entries->clear();
  // Declared outside the try block so that it outlives the device list and the handler.
  GigESession session;
  try {
    Pylon::IGigETransportLayer* gige = session.GigE();
    if (gige == nullptr) {
      ZELK_LOG_ERROR("No GigE transport layer installed!");
      return 406;
    }
    Pylon::DeviceInfoList_t devices;
    gige->EnumerateAllDevices(devices);
    for (const Pylon::CDeviceInfo& info : devices) {
      CameraIpConfigEntry entry;
      entry.manufacturer = 1;
      entry.serial = info.GetSerialNumber();
      entry.ip = info.GetIpAddress();
      entry.netmask = info.GetSubnetMask();
      entry.gateway = info.GetDefaultGateway();
      entry.mode = ModeOf(info);
      entry.status = StatusOf(info);
      entries->push_back(std::move(entry));
    }
    return 0;
  } catch (const GenICam::GenericException& e) {
    ZELK_LOG_ERROR("Failed ListIpConfigBasler, an exception occurred [{}]", e.GetDescription());
    return 413;
  }
}

int SetIpConfigBasler(const char* serial, const CameraIpConfig& config) {
  GigESession session;
  try {
    Pylon::IGigETransportLayer* gige = session.GigE();
    if (gige == nullptr) {
      ZELK_LOG_ERROR("No GigE transport layer installed");
      return 406;
    }
    Pylon::DeviceInfoList_t devices;
    gige->EnumerateAllDevices(devices);
    if (devices.empty()) {
      ZELK_LOG_DEBUG("Not found Basler GigE camera!");
      return 214;
    }
    const std::string wanted = serial == nullptr ? std::string() : std::string(serial);
    const auto device = std::find_if(devices.begin(), devices.end(),
                                     [&](const Pylon::CDeviceInfo& info) { return info.GetSerialNumber() == wanted; });
    if (device == devices.end()) {
      ZELK_LOG_DEBUG("Not valid of {} device", wanted);
      return 214;
    }
    if (config.network_type != 0 && config.network_type != 1) {
      ZELK_LOG_ERROR("Only support Static or DHCP!");
      return 401;
    }
    const bool persistent = config.network_type == 1;
    // The MAC address names the target, so the camera can be reached even when its present IP
    // address does not fit the host's subnet.
    const Pylon::String_t mac = device->GetMacAddress();
    // Exactly one of the two flags is true: type 1 passes persistent true and DHCP false, type 0
    // the reverse. The user-defined name is sent back as read, so that it stays unchanged.
    if (!gige->BroadcastIpConfiguration(mac, persistent, !persistent, config.ip, config.netmask, config.gateway,
                                        device->GetUserDefinedName())) {
      ZELK_LOG_DEBUG("Failed to change IP configuration via broadcast for device [{}]", mac);
      ZELK_LOG_DEBUG("This is not an error. The device may not support broadcast IP configuration.");
      return 411;
    }
    gige->RestartIpConfiguration(mac);
    ZELK_LOG_DEBUG("Successfully changed IP configuration via broadcast for device [{}] to [{}]", mac, config.ip);
    return 0;
  } catch (const GenICam::GenericException& e) {
    ZELK_LOG_ERROR("Failed SetIpConfig, an exception occurred [{}]", e.GetDescription());
    return 413;
  }
}

}  // namespace Zelk
