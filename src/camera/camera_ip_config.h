#pragma once

#include <string>
#include <vector>

namespace Zelk {

// A GigE camera's network configuration as a Device reads or sets it.
struct CameraIpConfig {
  int network_type = 0;  // 0 DHCP, 1 static; a listed camera that is neither reads as 2
  std::string ip;
  std::string netmask;
  std::string gateway;
};

// One GigE camera found by a pass of the camera IP list.
struct CameraIpConfigEntry {
  int manufacturer = 0;  // 1 Basler, 2 Hikvision
  int mode = 2;          // 1 static (persistent address), 0 DHCP, 2 neither
  std::string ip;
  std::string netmask;
  std::string gateway;
  // 1 reachable, 2 occupied or access denied, 3 outside the subnet of the host interface it was seen
  // through, 4 network error, 0 another failure when probing
  int status = 0;
  std::string serial;
};

// The camera IP list: a background thread rebuilds, once a second, the list of every GigE camera in
// reach, and publishes each Hikvision enumeration for the cameras that open meanwhile
// (hikvision/hik_device_registry.h). Lookups read the list only and never touch the network.

// Starts the thread, once per process; later calls do nothing.
void StartListIpConfigThread();
// Asks the thread to stop and returns once it has left (at once when it never ran). No thread runs
// again, and no Hikvision camera opens afterwards.
void StopListIpConfigThread();

// The camera's entry in the list: 0 with its mode, addresses and status; 214 when the list is empty
// or holds no such camera. Waits for a pass that is running.
int GetIpConfig(int manufacturer, const char* serial, CameraIpConfig* config, int* status);
// Changes the camera's network configuration, holding the list's mutex throughout; 403 for a
// manufacturer without GigE configuration.
int SetIpConfig(int manufacturer, const char* serial, const CameraIpConfig& config);

}  // namespace Zelk
