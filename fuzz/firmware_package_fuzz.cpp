// The decrypted body of a firmware package (the manifest, a 0 byte, the file area), sealed here
// with a test key and its digest so that every check behind the package's own digest and
// decryption is reached: the manifest, the hardware version, every file's range and digest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/zynq/firmware_crypto.h"
#include "board/zynq/firmware_package.h"
#include "quiet_log.h"

namespace {

// Used for fuzzing only; packages in the field have their own key.
const std::uint8_t kTestKey[Zelk::kAes128KeySize] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                                                     0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> body(data, data + size);
  while (body.empty() || body.size() % Zelk::kAesBlockSize != 0) body.push_back(0);
  std::vector<std::uint8_t> package(body.size() + Zelk::kMd5DigestSize);
  if (!Zelk::Aes128EcbEncrypt(kTestKey, body.data(), body.size(), package.data()) ||
      !Zelk::Md5Digest(package.data(), body.size(), package.data() + body.size())) {
    std::abort();
  }
  std::string status;
  Zelk::FirmwarePackage opened;
  if (Zelk::OpenFirmwarePackage(package.data(), static_cast<std::int32_t>(package.size()), kTestKey, 2, &status,
                                &opened) == 0) {
    // Every file of a package that opens lies inside its body.
    for (const Zelk::FirmwareFile& file : opened.files) {
      if (file.offset > opened.body.size() || file.size > opened.body.size() - file.offset) std::abort();
    }
  }
  return 0;
}
