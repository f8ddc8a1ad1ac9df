#pragma once

#include <cstdint>

#include "board/zynq/firmware_crypto.h"

namespace Zelk {

// The firmware packages' key, set when the library is built (ZELK_FIRMWARE_KEY, 32 hex digits).
// False when the build carries none; the caller wipes the copy when done.
bool BuiltInFirmwareKey(std::uint8_t key[kAes128KeySize]);

}  // namespace Zelk
