#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "board/zynq/firmware_crypto.h"

namespace Zelk {

// One packaged file: where it goes on the board and where its bytes lie in the decrypted body.
struct FirmwareFile {
  std::string path;
  std::size_t offset = 0;
  std::size_t size = 0;
};

// A verified, decrypted package.
struct FirmwarePackage {
  std::vector<std::uint8_t> body;
  std::vector<FirmwareFile> files;
};

// Package layout: AES-128-ECB body, then the MD5 of that body (16 bytes). The body holds the
// compact JSON manifest, a 0 byte, then the file area.
//
// Verifies the package digest, decrypts the body, checks the manifest against the board's
// hardware version and every file's digest. 0 with the package filled, or 3 with the status
// text of the failing step (also logged). Nothing outside the given bytes is ever read.
int OpenFirmwarePackage(const std::uint8_t* data, std::int32_t size, const std::uint8_t key[kAes128KeySize],
                        std::int32_t hardware_version, std::string* status, FirmwarePackage* package);

}  // namespace Zelk
