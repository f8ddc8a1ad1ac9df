/*
 * Installs a firmware package on a board: fetches the built-in key, has the whole package checked
 * and decrypted, then writes its files one after another. No file is written unless the entire
 * package was accepted. The key lives in a local buffer that is wiped on both ways out.
 */
#include "board/zynq/firmware_update.h"

#include <openssl/crypto.h>

#include "board/zynq/firmware_key.h"
#include "board/zynq/firmware_package.h"
#include "board/zynq/zynq_brix.h"
#include "foundation/log.h"

namespace Zelk {
namespace {

constexpr const char* kLogName = "UpdateEncryptFirmware";

}  // namespace

int UpdateEncryptFirmwareWithKey(ZynqBrix& brix, const std::uint8_t key[kAes128KeySize], const std::uint8_t* data,
                                 std::int32_t size, std::string* status, std::vector<float>* progress) {
  std::string local_status;
  std::vector<float> local_progress;
  // Null outputs are pointed at locals, so everything below can write without checking.
  if (status == nullptr) status = &local_status;
  if (progress == nullptr) progress = &local_progress;

  FirmwarePackage package;
  const int opened = OpenFirmwarePackage(data, size, key, brix.m_brix_info.hardware_version, status, &package);
  if (opened != BrixResult_Success) return opened;

  *status = "校验通过，升级中。升级过程请勿断电...";
  LogRecord(spdlog::level::info, kLogName, *status);
  // Sized once before the loop: WriteFile gets a pointer to its own slot, which a later resize
  // would leave dangling.
  progress->assign(package.files.size(), 0.0f);
  for (std::size_t i = 0; i < package.files.size(); ++i) {
    const FirmwareFile& file = package.files[i];
    // The cast cannot overflow, since a file lies within a body shorter than the package's 32-bit
    // size.
    const int result = brix.WriteFile(file.path.c_str(), package.body.data() + file.offset,
                                      static_cast<std::int32_t>(file.size), &(*progress)[i]);
    // The first failure stops the update; files written before it stay on the board.
    if (result != BrixResult_Success) {
      *status = fmt::format("Firmware upgrade error, error code:{}", result);
      LogRecord(spdlog::level::info, kLogName, fmt::format("固件升级错误，错误码： {}", result));
      return result;
    }
  }
  *status = "Upgrade successful. Please restart the camera system.";
  LogRecord(spdlog::level::info, kLogName, "升级成功。请重启相机系统。");
  return BrixResult_Success;
}

int ZynqBrix::UpdateEncryptFirmware(const std::uint8_t* data, std::int32_t size, std::string* status,
                                    std::vector<float>* progress) {
  std::uint8_t key[kAes128KeySize];
  if (!BuiltInFirmwareKey(key)) {
    OPENSSL_cleanse(key, sizeof key);
    const char* message = "Firmware update unavailable: this library was built without a firmware key.";
    if (status != nullptr) *status = message;
    ZELK_LOG_ERROR("{}", message);
    return BrixResult_NotSupported;
  }
  // The result is held so that the key can be wiped before returning. OPENSSL_cleanse is used
  // because a compiler may drop a plain memset on a buffer that is not read again.
  const int result = UpdateEncryptFirmwareWithKey(*this, key, data, size, status, progress);
  OPENSSL_cleanse(key, sizeof key);
  return result;
}

}  // namespace Zelk
