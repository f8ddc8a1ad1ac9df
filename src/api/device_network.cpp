/*
 * Reads and changes the network settings of a GigE device's board and cameras, and tells which
 * host interface reaches them. The board's settings are read from the description the device
 * holds, while a camera's come from the camera IP list of the platform that built the device.
 * Reading needs only a share of the device; changing the board's address takes the open lock as
 * well. The helpers that pick a camera or read its entry set the last error themselves, so their
 * callers just return kNotSupported.
 */
#include <zelk/device.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "api/device_slots.h"
#include "api/host_interface.h"
#include "api/public_call.h"
#include "foundation/error_codes.h"

namespace Zelk {
namespace {

// Serves both as return value and as last error for a port that is not GigE, a missing camera or a
// type other than STATIC.
constexpr int kNotSupported = BrixResult_NotSupported;

// Network texts go into caller buffers of 16 bytes: at most 15 characters and the NUL.
void CopyNetworkText(const std::string& text, char* buffer) {
  constexpr std::size_t kMax = 15;
  const std::size_t length = std::min(text.size(), kMax);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

// The connection status reported to the caller, from discovery's status of a board or the camera
// IP list's status of a camera.
int ConnectionStatus(int source) {
  switch (source) {
    case 1: return 0;
    case 2: return 2;
    case 4: return 3;
    // Takes in 3, which discovery can report for a board, along with 0 and unknown values.
    default: return 1;
  }
}

// Applied to camera entries only; the board's network_method is cast to NetworkType directly.
NetworkType NetworkTypeOf(int mode) {
  switch (mode) {
    case 0: return NetworkType_DHCP;
    case 1: return NetworkType_STATIC;
    default: return NetworkType_NONE;
  }
}

// The camera record of a camera selection; null for the board or another value.
const CameraInfo* CameraOf(const BrixInfo& info, NetworkDevice which) {
  // Goes by position, left at 0 and right at 1, not by the board indices 4 and 2. The pointer
  // leads into info, so the caller must keep the device's share while using it.
  if (which == NetworkDevice_LeftCamera) return &info.cameras[0];
  if (which == NetworkDevice_RightCamera) return &info.cameras[1];
  return nullptr;
}

// The selected camera when the board has it; otherwise logs which camera is missing, sets code 6 and
// gives null. Every other selection but the board also gives null with code 6, unlogged.
const CameraInfo* PresentCamera(const PublicCall& call, const BrixInfo& info, NetworkDevice which) {
  const CameraInfo* camera = CameraOf(info, which);
  // The record exists even for an absent camera; its empty serial number is what tells.
  if (camera != nullptr && camera->serial_number.empty()) {
    call.Log(spdlog::level::warn, "{} not found!", which == NetworkDevice_LeftCamera ? "LeftCamera" : "RightCamera");
    camera = nullptr;
  }
  if (camera == nullptr) SetLastError(kNotSupported);
  return camera;
}

// The camera's entry in the camera IP list; false with code 6 when the list has none.
bool ReadCameraConfig(ListedDevice& device, const CameraInfo& camera, CameraIpConfig* config, int* source) {
  // The list is searched by manufacturer and serial number, and 0 means that the entry was found.
  if (device.BuiltBy().GetCameraIpConfig(camera.manufacturer, camera.serial_number.c_str(), config, source) == 0) {
    return true;
  }
  SetLastError(kNotSupported);
  return false;
}

}  // namespace

int Device::GetNetworkConfig(NetworkDevice which, NetworkType* type, char* ip, char* netmask, char* gateway,
                             int* status) const {
  return PublicCall("GetNetworkConfig").Run(Zelk_Error_Exception, [&](const PublicCall& call) {
    const std::shared_ptr<ListedDevice> device = FindDevice(*this);
    // An invalid handle and a null output share one error code here, unlike in the two calls
    // below, which report DeviceInvalid for the handle.
    if (!device || type == nullptr || ip == nullptr || netmask == nullptr || gateway == nullptr || status == nullptr) {
      call.Fail(Zelk_Error_InvalidInput, spdlog::level::err, "Invalid device!");
      return static_cast<int>(Zelk_Error_InvalidInput);
    }
    const BrixInfo& info = device->Description();
    // Tested before the selection is looked at, so a device on another port gets the same answer
    // for its board and its cameras.
    if (info.port_type != PortType_GIGE) {
      call.Fail(kNotSupported, spdlog::level::err, "Device Type is not GigE!");
      return kNotSupported;
    }
    if (which == NetworkDevice_LightMachine) {
      *type = static_cast<NetworkType>(info.network_method);
      CopyNetworkText(info.ip, ip);
      CopyNetworkText(info.netmask, netmask);
      CopyNetworkText(info.gateway, gateway);
      *status = ConnectionStatus(info.status);
      SetLastError(Zelk_Error_OK);
      return static_cast<int>(Zelk_Error_OK);
    }
    const CameraInfo* camera = PresentCamera(call, info, which);
    if (camera == nullptr) return kNotSupported;
    // The entry is read into locals first, so the caller's outputs stay untouched when the camera
    // has none.
    CameraIpConfig config;
    int source = 0;
    if (!ReadCameraConfig(*device, *camera, &config, &source)) return kNotSupported;
    *type = NetworkTypeOf(config.network_type);
    CopyNetworkText(config.ip, ip);
    CopyNetworkText(config.netmask, netmask);
    CopyNetworkText(config.gateway, gateway);
    *status = ConnectionStatus(source);
    SetLastError(Zelk_Error_OK);
    return static_cast<int>(Zelk_Error_OK);
  });
}

int Device::SetNetworkConfig(NetworkDevice which, NetworkType type, const char* ip, const char* netmask,
                             const char* gateway) {
  return PublicCall("SetNetworkConfig").Run(Zelk_Error_Exception, [&](const PublicCall& call) {
    std::shared_ptr<ListedDevice> device = FindDevice(*this);
    if (!device) {
      call.Fail(Zelk_Error_DeviceInvalid, spdlog::level::err, "Invalid device!");
      return static_cast<int>(Zelk_Error_DeviceInvalid);
    }
    // Refused before the texts are looked at, so a DHCP request gives kNotSupported even with null
    // addresses.
    if (type != NetworkType_STATIC) {
      call.Fail(kNotSupported, spdlog::level::err, "Now we only support STATIC type");
      return kNotSupported;
    }
    if (ip == nullptr || netmask == nullptr || gateway == nullptr) {
      call.Fail(Zelk_Error_InvalidInput, spdlog::level::err, "NetworkType is STATIC But parameters is nullptr");
      return static_cast<int>(Zelk_Error_InvalidInput);
    }
    const BrixInfo& info = device->Description();
    if (info.port_type != PortType_GIGE) {
      call.Fail(kNotSupported, spdlog::level::err, "this API only support GigE device");
      return kNotSupported;
    }
    // Logged before the attempt, so the entry shows the requested address and not that it was set.
    // The null check above must come first because ip is formatted here.
    call.Log(spdlog::level::info, "Device {} NetworkDevice {} set ip to {}", info.serial_num, static_cast<int>(which),
             ip);
    int code = kNotSupported;
    if (which == NetworkDevice_LightMachine) {
      // Gives up the share before waiting for the open lock, so this call does not keep alive a
      // device that a listing replaces meanwhile. From here on info may refer to a destroyed
      // device and must not be read in this branch.
      device.reset();
      LockedDevice locked = LockDevice(*this);
      if (!locked) {
        call.Fail(Zelk_Error_DeviceInvalid, spdlog::level::err, "Invalid device!");
        return static_cast<int>(Zelk_Error_DeviceInvalid);
      }
      BrixNetworkConfig config{1, ip, netmask, gateway};
      // Sent to the board of the device now in the slot, which may be a rebuilt one, while the
      // open lock keeps other board exchanges out.
      code = locked->Board().SetIp(config);
    } else {
      const CameraInfo* camera = PresentCamera(call, info, which);
      if (camera == nullptr) return kNotSupported;
      // Goes through the platform without the open lock. The share still held in device keeps
      // camera, which points into its description, valid.
      code = device->BuiltBy().SetCameraIpConfig(camera->manufacturer, camera->serial_number.c_str(),
                                                 CameraIpConfig{NetworkType_STATIC, ip, netmask, gateway});
    }
    // Success and failure take the same way out, so the last error equals the returned code.
    SetLastError(code);
    return code;
  });
}

int Device::GetNetworkInterfaceInfo(NetworkDevice which, char* name, char* ip, char* netmask) const {
  return PublicCall("GetNetworkInterfaceInfo").Run(Zelk_Error_Exception, [&](const PublicCall& call) {
    const std::shared_ptr<ListedDevice> device = FindDevice(*this);
    if (!device) {
      call.Fail(Zelk_Error_DeviceInvalid, spdlog::level::err, "Invalid device!");
      return static_cast<int>(Zelk_Error_DeviceInvalid);
    }
    if (name == nullptr || ip == nullptr || netmask == nullptr) {
      call.Fail(Zelk_Error_InvalidInput, spdlog::level::err, "name, ip or netmask is nullptr!");
      return static_cast<int>(Zelk_Error_InvalidInput);
    }
    const BrixInfo& info = device->Description();
    if (info.port_type != PortType_GIGE) {
      call.Fail(kNotSupported, spdlog::level::err, "Device Type is not GigE!");
      return kNotSupported;
    }
    // Starts with the board's interface from the description; a camera selection replaces it
    // below.
    HostInterface reaching{info.interface_name, info.interface_ip, info.interface_netmask};
    // Selections that are neither board nor camera come in here too and are turned away by
    // PresentCamera.
    if (which != NetworkDevice_LightMachine) {
      const CameraInfo* camera = PresentCamera(call, info, which);
      if (camera == nullptr) return kNotSupported;
      CameraIpConfig config;
      int source = 0;
      if (!ReadCameraConfig(*device, *camera, &config, &source)) return kNotSupported;
      // The camera's own interface: one on its subnet, the board's where that is one of them.
      const std::vector<HostInterface> interfaces = ListHostInterfaces();
      const HostInterface* found = InterfaceReaching(interfaces, config.ip, info.interface_name);
      if (found == nullptr) {
        call.Fail(kNotSupported, spdlog::level::err, "No host interface reaches camera {} at {}", camera->serial_number,
                  config.ip);
        return kNotSupported;
      }
      // Copied because interfaces, which the search ran over, ends with this block.
      reaching = *found;
    }
    // Names are cut like addresses: "Local Area Connection" becomes "Local Area Conn".
    CopyNetworkText(reaching.name, name);
    CopyNetworkText(reaching.ip, ip);
    CopyNetworkText(reaching.netmask, netmask);
    SetLastError(Zelk_Error_OK);
    return static_cast<int>(Zelk_Error_OK);
  });
}

}  // namespace Zelk
