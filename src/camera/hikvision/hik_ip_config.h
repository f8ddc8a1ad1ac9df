#pragma once

#include <string>
#include <vector>

#include "camera/camera_ip_config.h"

namespace Zelk {

// One Hikvision pass of the camera IP list: enumerates GigE and USB3 cameras, publishes the
// enumeration when it found any (hik_device_registry.h), and lists the Hikvision GigE cameras with
// their addresses and reachability. 412 when the enumeration fails; nothing is published then. The
// caller holds the HikDeviceRegistry mutex.
int ListIpConfigHik(std::vector<CameraIpConfigEntry>* entries);

// Gives the Hikvision GigE camera `serial` the static configuration `config` (its network type is not
// looked at): 0, 412 when enumeration fails, 214 when no such camera is found, 407 when no handle
// can be created for it, 408 when the camera refuses. The caller holds the HikDeviceRegistry mutex.
int SetIpConfigHik(const std::string& serial, const CameraIpConfig& config);

}  // namespace Zelk
