#pragma once

#include <zelk/device_types.h>

#include <string>

#include "board/brix.h"

namespace Zelk {

// The DeviceInfo of a board's description, texts cut to their fields. The capture modes follow the
// projector and the firmware: projector type 4 offers Ultra, and AntiInterReflection from firmware
// 1.1.0 on; a board with a projector type made after 2022-07-05 offers Fast and Normal, and
// AntiInterReflection from firmware 2.6.5 on; any other board offers Normal.
DeviceInfo DescribeDevice(const BrixInfo& info);

// Reads "v<major>.<minor>.<patch>", optionally followed by "_" and anything, into numbers[0..2].
// False for a text without the leading "v" or three decimal numbers; a number followed by other
// characters is logged as an invalid format.
bool GetFirmwareRawVersion(const std::string& text, int numbers[3]);

}  // namespace Zelk
