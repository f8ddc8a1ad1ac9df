#pragma once

#include <string>

namespace Zelk {

// One GigE camera found by a pass of the camera IP-configuration listing.
struct CameraIpConfigEntry {
  int manufacturer = 0;  // 1 Basler, 2 Hikvision
  int mode = 2;          // 1 static (persistent address), 0 DHCP, 2 neither
  std::string ip;
  std::string netmask;
  std::string gateway;
  // 1 reachable, 2 occupied or access denied, 3 not in the subnet of the host interface it was seen
  // through, 4 network error (Hikvision), 0 another failure while probing (Hikvision).
  int status = 0;
  std::string serial;
};

// A camera's network configuration as a Device reads or sets it.
struct CameraIpConfig {
  int network_type = 0;  // 0 DHCP, 1 static; read back also 2 for a camera on neither
  std::string ip;
  std::string netmask;
  std::string gateway;
};

}  // namespace Zelk
