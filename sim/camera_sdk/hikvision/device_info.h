#pragma once

#include <MvCameraControl.h>

#include <cstdint>
#include <string>

#include "sim/camera_sdk/common/sim_camera.h"

namespace Zelk::Sim::Hik {

// The enumeration record of a rig camera: the GigE part for a GigE camera (addresses as numbers with
// the first dotted field in the high byte), the USB3 part otherwise.
void FillDeviceInfo(const SimCamera& camera, MV_CC_DEVICE_INFO* info);

// The serial number a record names, from the part its transport layer selects.
std::string SerialOf(const MV_CC_DEVICE_INFO& info);

// "a.b.c.d" as the number a << 24 | b << 16 | c << 8 | d; 0 for a text that is no address.
std::uint32_t AddressNumber(const std::string& text);
std::string AddressText(std::uint32_t number);

}  // namespace Zelk::Sim::Hik
