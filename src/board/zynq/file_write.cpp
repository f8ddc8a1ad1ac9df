/*
 * Sends a file to the board as a series of Type_Filesystem write requests of up to 4096 bytes,
 * each answered before the next goes out. UpdateFirmware is the same transfer with a fixed target
 * path.
 */
#include <cstring>

#include "board/zynq/zynq_brix.h"
#include "foundation/error_codes.h"
#include "foundation/log.h"

namespace Zelk {
namespace {

constexpr std::int32_t kChunkSize = 4096;

}  // namespace

int ZynqBrix::WriteFile(const char* path, const std::uint8_t* data, std::int32_t size, float* progress) {
  if (!IsOpen()) return BrixResult_Failure;
  if (path == nullptr || (data == nullptr && size > 0)) return Zelk_Error_NullPointer;
  if (size < 0) return Zelk_Error_InvalidInput;
  // Rounds up without adding to size, which could overflow near the top of the range. For 10000
  // bytes this gives 2 + 1 = 3 chunks of 4096, 4096 and 1808, at offsets 0, 4096 and 8192.
  const std::int32_t chunks = size / kChunkSize + (size % kChunkSize != 0 ? 1 : 0);
  std::int32_t remaining = size;
  for (std::int32_t i = 0; i < chunks; ++i) {
    const std::int32_t length = remaining < kChunkSize ? remaining : kChunkSize;
    const std::int32_t offset = size - remaining;
    ProtocolMessage request;
    ProtocolMessage reply;
    request.json = {{"str_Type", "Type_Filesystem"}, {"str_FilesystemCMD", "Write"}, {"str_FileName", path},
                    {"int_FileSize", size},          {"int_BufferSzie", length},     {"int_BufferStart", offset}};
    std::memcpy(request.data, data + offset, static_cast<std::size_t>(length));
    request.len = static_cast<std::uint16_t>(length);
    const int result = m_protocol.SendAndReceive(request, reply);
    // The first failure ends the transfer, with earlier chunks already sent.
    if (result != BrixResult_Success) {
      ZELK_LOG_ERROR("proto Receive Error {}", result);
      return result;
    }
    // Updated only after the board's reply; three chunks report 1/3, 2/3 and 1.
    if (progress != nullptr) *progress = static_cast<float>(i + 1) / static_cast<float>(chunks);
    remaining -= length;
  }
  ZELK_LOG_INFO("WriteFile ok");
  return BrixResult_Success;
}

int ZynqBrix::UpdateFirmware(const std::uint8_t* data, std::int32_t size, float* progress) {
  return WriteFile("/media/card/image.ub", data, size, progress);
}

}  // namespace Zelk
