#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/zynq/firmware_crypto.h"

namespace Zelk {

class ZynqBrix;

// Installs a firmware package with the given key: what UpdateEncryptFirmware does with the key
// the library was built with. 0 when every file was written, 3 for a refused package, or the
// failing WriteFile's code; status and progress as UpdateEncryptFirmware gives them.
int UpdateEncryptFirmwareWithKey(ZynqBrix& brix, const std::uint8_t key[kAes128KeySize], const std::uint8_t* data,
                                 std::int32_t size, std::string* status, std::vector<float>* progress);

}  // namespace Zelk
