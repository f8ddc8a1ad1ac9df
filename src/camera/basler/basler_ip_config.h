#pragma once

#include <vector>

#include "camera/camera_ip_config.h"

namespace Zelk {

// One Basler pass of the camera IP-configuration listing: every Basler GigE camera in reach, in the
// transport layer's order, with its addressing and whether it may be opened. 0, 406 without the GigE
// transport layer, 413 on a pylon exception; pylon is initialised for the pass only.
int ListIpConfigBasler(std::vector<CameraIpConfigEntry>* entries);

// Gives the Basler GigE camera with that serial number a new configuration by broadcast (static:
// the persistent address of `config`; DHCP) and has it take it at once. 0; 406 without the GigE
// transport layer; 214 no such camera; 401 a network type that is neither; 411 the camera refused
// the broadcast; 413 a pylon exception.
int SetIpConfigBasler(const char* serial, const CameraIpConfig& config);

}  // namespace Zelk
