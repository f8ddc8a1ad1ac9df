/*
 * Turns the raw bytes of a package into a decrypted body and a list of file ranges inside it. The
 * checks run from the outside in: the digest over the encrypted bytes, decryption, the manifest,
 * the hardware version, then each file's range and digest, and each stage relies on the ones
 * before it. A failing check ends the work with a status text and BrixResult_BadData. The body may
 * already be filled when a later check fails, so callers must go by the return code and not by the
 * package's contents.
 */
#include "board/zynq/firmware_package.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "board/transport/board_json.h"
#include "board/transport/brix_result.h"
#include "foundation/log.h"

namespace Zelk {
namespace {

constexpr const char* kLogName = "UpdateEncryptFirmware";
constexpr const char* kVerifying = "Verifiying the firmware...";
constexpr const char* kVerificationFailed = "Firmware verification failed.";
constexpr const char* kMismatch = "Firmware mismatch.";
constexpr const char* kFirmwareError = "Firmware error.";
constexpr const char* kFileArrays[] = {"dataname", "filepath", "filesize", "filebegin", "fileend", "filemd5"};

// Sets the status, logs and returns the code in one call, so that a failing check is a single
// return statement. The status pointer must not be null.
int VerificationFailed(std::string* status) {
  *status = kVerificationFailed;
  LogRecord(spdlog::level::info, kLogName, "固件校验失败。");
  return BrixResult_BadData;
}

int FirmwareError(std::string* status) {
  *status = kFirmwareError;
  LogRecord(spdlog::level::info, kLogName, "固件错误。");
  return BrixResult_BadData;
}

// The JSON library counts unsigned values as integers too, so those are taken first and the signed
// branch is left to catch negatives: -1 cast straight to std::size_t would become a huge size. A
// float such as 16.0 is refused.
bool ReadSize(const nlohmann::json& value, std::size_t* out) {
  if (!value.is_number_integer()) return false;
  if (value.is_number_unsigned()) {
    *out = value.get<std::size_t>();
    return true;
  }
  const std::int64_t v = value.get<std::int64_t>();
  if (v < 0) return false;
  *out = static_cast<std::size_t>(v);
  return true;
}

// The manifest keeps a digest as an array of byte numbers, not as hex text. On failure the output
// may be partly written, so it counts only when this returns true.
bool ReadDigest(const nlohmann::json& value, std::uint8_t digest[kMd5DigestSize]) {
  if (!value.is_array() || value.size() != kMd5DigestSize) return false;
  for (std::size_t i = 0; i < kMd5DigestSize; ++i) {
    std::size_t byte = 0;
    if (!ReadSize(value[i], &byte) || byte > 255) return false;
    digest[i] = static_cast<std::uint8_t>(byte);
  }
  return true;
}

// The files of the manifest's "data" object, their ranges inside the body checked: 0 or 3.
int ReadFiles(const nlohmann::json& data, std::size_t area_start, std::size_t body_size, std::string* status,
              FirmwarePackage* package) {
  if (!data.is_object()) return FirmwareError(status);
  for (const char* key : kFileArrays) {
    if (!data.contains(key)) return FirmwareError(status);
  }
  // The arrays run in parallel: entry i of each describes file i, so unequal lengths would make
  // the indexing below read past an array. The range itself comes from filebegin and filesize;
  // fileend only has to be present and of equal length.
  for (const char* key : kFileArrays) {
    if (!data[key].is_array() || data[key].size() != data["dataname"].size()) return FirmwareError(status);
  }
  const nlohmann::json& paths = data["filepath"];
  const nlohmann::json& sizes = data["filesize"];
  const nlohmann::json& begins = data["filebegin"];
  const nlohmann::json& digests = data["filemd5"];
  struct Expected {
    FirmwareFile file;
    std::uint8_t digest[kMd5DigestSize];
  };
  std::vector<Expected> expected(paths.size());
  // The range check subtracts instead of adding begin and size, because that sum could wrap
  // around. With a body of 160 bytes and an area start of 100, 60 bytes remain: begin 50 with size
  // 10 passes, size 11 is refused. This needs area_start <= body_size, which OpenFirmwarePackage
  // checks before the call.
  for (std::size_t i = 0; i < paths.size(); ++i) {
    Expected& e = expected[i];
    std::size_t begin = 0;
    if (!paths[i].is_string() || !ReadSize(sizes[i], &e.file.size) || !ReadSize(begins[i], &begin) ||
        !ReadDigest(digests[i], e.digest)) {
      return FirmwareError(status);
    }
    // A range reaching past the body would read memory that is not the package's.
    if (begin > body_size - area_start || e.file.size > body_size - area_start - begin) return FirmwareError(status);
    e.file.path = paths[i].get<std::string>();
    // Stored relative to the whole body, so users of the package add it to body.data() without
    // knowing where the file area starts.
    e.file.offset = area_start + begin;
  }
  // Every digest is checked before anything is written to the board.
  for (const Expected& e : expected) {
    std::uint8_t digest[kMd5DigestSize];
    if (!Md5Digest(package->body.data() + e.file.offset, e.file.size, digest) ||
        std::memcmp(digest, e.digest, kMd5DigestSize) != 0) {
      return VerificationFailed(status);
    }
  }
  // Reached only when every file has passed, so one bad digest, even the last, leaves the list
  // empty.
  for (Expected& e : expected) package->files.push_back(std::move(e.file));
  return BrixResult_Success;
}

}  // namespace

int OpenFirmwarePackage(const std::uint8_t* data, std::int32_t size, const std::uint8_t key[kAes128KeySize],
                        std::int32_t hardware_version, std::string* status, FirmwarePackage* package) {
  *status = kVerifying;
  package->body.clear();
  package->files.clear();
  // Nothing but a digest, or a body cut mid-block, cannot be a package.
  if (data == nullptr || size <= static_cast<std::int32_t>(kMd5DigestSize)) return VerificationFailed(status);
  // The size check above keeps this subtraction from going below zero. A package of 4112 bytes
  // leaves a body of 4096.
  const std::size_t body_size = static_cast<std::size_t>(size) - kMd5DigestSize;
  if (body_size % kAesBlockSize != 0) return VerificationFailed(status);
  std::uint8_t digest[kMd5DigestSize];
  // The digest covers the encrypted bytes, so damage is found before any decryption.
  if (!Md5Digest(data, body_size, digest) || std::memcmp(digest, data + body_size, kMd5DigestSize) != 0) {
    return VerificationFailed(status);
  }

  package->body.resize(body_size);
  if (!Aes128EcbDecrypt(key, data, body_size, package->body.data())) return VerificationFailed(status);
  const auto* begin = reinterpret_cast<const char*>(package->body.data());
  const auto* end = std::find(begin, begin + body_size, '\0');
  if (end == begin + body_size) return VerificationFailed(status);

  const nlohmann::json manifest = ParseBoardJson(std::string_view(begin, static_cast<std::size_t>(end - begin)));
  if (!manifest.is_object()) return VerificationFailed(status);
  const std::string compact = CompactJson(manifest);
  const auto version = manifest.find("hardware_version");
  if (version == manifest.end()) {
    LogRecord(spdlog::level::debug, kLogName, fmt::format("hardware_version not found! json_buf : {}", compact));
    return VerificationFailed(status);
  }
  // Compared in 64 bits, so a manifest value of 4294967298 is not cut down to 2 and taken for a
  // match.
  if (!version->is_number_integer() || version->get<std::int64_t>() != hardware_version) {
    *status = kMismatch;
    LogRecord(spdlog::level::debug, kLogName, "固件不匹配。");
    return BrixResult_BadData;
  }
  const auto files = manifest.find("data");
  if (files == manifest.end()) return FirmwareError(status);
  // The file area follows the manifest as the library writes it, and its ending 0.
  const std::size_t area_start = compact.size() + 1;
  // Keeps the subtractions in ReadFiles from wrapping. The length comes from the re-serialised
  // manifest, which need not equal the stored text's: {"a":1} has 7 characters, so its area starts
  // at 8. An area starting exactly at the body's end is accepted and has room only for empty
  // files.
  if (area_start > body_size) return FirmwareError(status);
  return ReadFiles(*files, area_start, body_size, status, package);
}

}  // namespace Zelk
