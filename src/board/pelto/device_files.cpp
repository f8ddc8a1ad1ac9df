/*
 * Reads and writes the board's named files in numbered chunks over a command channel. GetUserFile
 * first asks for the file's size with a zero-length read, then fetches chunk after chunk into the
 * caller's buffer; SetUserFile sends the size along with every chunk. Both work out the chunk
 * count up front, repeat a failed chunk a few times, and give up on the whole transfer when one
 * chunk keeps failing. The channel hides the link behind a callable, so the file code does not
 * depend on the kind of port.
 */
#include <cstring>
#include <utility>

#include "board/pelto/old_device.h"
#include "foundation/log.h"

namespace Zelk::Pelto {
namespace {

// Counts the first try too, so a chunk is repeated at most four times.
constexpr int kChunkAttempts = 5;

// Low byte first: 0x00000102 is stored as 02 01 00 00. Get32 reads the same order.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// The name field in the commands is 7 bytes wide. The name must not be null, so callers test that
// first.
bool NameFits(const char* name) {
  const size_t length = std::strlen(name);
  return length >= 1 && length <= 7;
}

// A chunk size of 0 would divide the file size; one above the frame's room would overflow it.
bool ChunkSizeFits(uint32_t chunk_size) { return chunk_size >= 1 && chunk_size <= kMaxFileChunk; }

// The board numbers a file's chunks in 16 bits.
constexpr uint64_t kMaxFileChunks = 0xFFFF;

// How many chunks the bytes take, counted wide; false (logged) when the board cannot take so many.
bool CountChunks(uint32_t bytes, uint32_t chunk_size, const char* function, uint16_t* chunks) {
  // Rounds up: 1000 bytes in chunks of 256 give (1000 + 255) / 256 = 4, and 0 bytes give 0. In 32
  // bits the sum could wrap for sizes near the top of the range.
  const uint64_t count = (static_cast<uint64_t>(bytes) + chunk_size - 1) / chunk_size;
  if (count > kMaxFileChunks) {
    LogRecord(
        spdlog::level::err, function,
        fmt::format("{} bytes in chunks of {} are {} chunks, more than {}", bytes, chunk_size, count, kMaxFileChunks));
    return false;
  }
  *chunks = static_cast<uint16_t>(count);
  return true;
}

}  // namespace

// The port is captured by value, so the channel does not depend on the caller's object staying
// alive.
CommandChannel::CommandChannel(DevicePort port)
    : exchange_([port](const CommandRequest& request, CommandResponse* response) {
        // The captured port is const inside the lambda while SendCommand takes a pointer it may
        // write through, so each exchange gets a fresh copy and changes to it are dropped.
        DevicePort copy = port;
        return SendCommand(&copy, response, request);
      }),
      sector_size_(port.sector_size) {}

CommandChannel::CommandChannel(Exchange exchange, uint32_t sector_size)
    : exchange_(std::move(exchange)), sector_size_(sector_size) {}

// A length of 0 asks for the file's size, and only then is *file_size written; any other length
// fills buffer and leaves *file_size alone. The pointers must be non-null in both cases.
BrixResult ReadUserFileChunk(const CommandChannel& channel, const char* name, uint32_t* file_size, uint32_t chunk_index,
                             uint8_t* buffer, int32_t length) {
  if (file_size == nullptr || buffer == nullptr || name == nullptr) return BrixResult_Failure;
  // The sign is tested before the cast, which would turn a negative length into a huge unsigned
  // one.
  if (!NameFits(name) || length < 0 || static_cast<uint32_t>(length) > kMaxFileChunk) {
    LogRecord(spdlog::level::err, "GetUserFile", "Not support");
    return BrixResult_NotSupported;
  }
  CommandRequest request;
  request.id = 4;
  request.length = 15;
  // strncpy writes exactly 7 bytes here: "IMG08" is followed by two zeros, while a 7-character
  // name fills the field without a terminator. The chunk index follows at 7 and the length at 11,
  // 15 bytes in all.
  std::strncpy(reinterpret_cast<char*>(request.payload), name, 7);
  Put32(request.payload + 7, chunk_index);
  Put32(request.payload + 11, static_cast<uint32_t>(length));
  CommandResponse response;
  const BrixResult result = channel.Send(request, &response);
  if (result != BrixResult_Success) return result;
  // A reply without the whole requested chunk would leave stale bytes in the file: refused.
  if (response.length < 19 + length) return BrixResult_BadData;
  if (length == 0) {
    *file_size = Get32(response.payload + 15);
  } else {
    std::memcpy(buffer, response.payload + 19, static_cast<size_t>(length));
  }
  return BrixResult_Success;
}

// The payload holds the name at 0, the file size at 7, the chunk index at 11, the length at 15 and
// the data from 19, so 1000 data bytes make a request of 1019.
BrixResult WriteUserFileChunk(const CommandChannel& channel, const char* name, uint32_t file_size, uint32_t chunk_index,
                              const uint8_t* data, int32_t length) {
  if (name == nullptr || data == nullptr) return BrixResult_Failure;
  if (length < 0 || static_cast<uint32_t>(length) > kMaxFileChunk ||
      static_cast<uint32_t>(length) > channel.SectorSize() + 27 || !NameFits(name)) {
    LogRecord(spdlog::level::err, "SetUserFile", "Not support");
    return BrixResult_NotSupported;
  }
  CommandRequest request;
  request.id = 3;
  request.length = static_cast<uint16_t>(19 + length);
  std::strncpy(reinterpret_cast<char*>(request.payload), name, 7);
  Put32(request.payload + 7, file_size);
  Put32(request.payload + 11, chunk_index);
  Put32(request.payload + 15, static_cast<uint32_t>(length));
  std::memcpy(request.payload + 19, data, static_cast<size_t>(length));
  CommandResponse response;
  // The reply's content is not looked at; the result of the exchange alone decides.
  return channel.Send(request, &response);
}

BrixResult GetFileSize(const CommandChannel& channel, const char* name, uint32_t* size) {
  if (name == nullptr) return BrixResult_Failure;
  // A zero-length read stores nothing here, but ReadUserFileChunk refuses a null buffer.
  uint8_t unused = 0;
  const BrixResult result = ReadUserFileChunk(channel, name, size, 0, &unused, 0);
  if (result != BrixResult_Success) ZELK_LOG_ERROR("GetFileSize error!\n");
  return result;
}

// A file larger than the buffer is cut to buffer_size with a warning and still ends in Success, so
// a caller that needs the whole file must compare sizes itself. *read is set before the chunks are
// fetched and counts valid bytes only on Success.
BrixResult GetUserFile(const CommandChannel& channel, const char* name, uint8_t* buffer, uint32_t buffer_size,
                       uint32_t* read, uint32_t chunk_size) {
  if (name == nullptr || buffer == nullptr || read == nullptr) return BrixResult_Failure;
  if (!ChunkSizeFits(chunk_size)) {
    ZELK_LOG_ERROR("Not support");
    return BrixResult_NotSupported;
  }
  uint32_t file_size = 0;
  uint8_t unused = 0;
  BrixResult result = ReadUserFileChunk(channel, name, &file_size, 0, &unused, 0);
  if (result != BrixResult_Success) {
    ZELK_LOG_ERROR("GetUserFile error!\n");
    return result;
  }
  uint32_t total = file_size;
  if (buffer_size < file_size) {
    ZELK_LOG_WARN("*actualSize: {} !\n", file_size);
    ZELK_LOG_WARN("bufferSize is too small !\n");
    total = buffer_size;
  }
  uint16_t chunks = 0;
  if (!CountChunks(total, chunk_size, "GetUserFile", &chunks)) return BrixResult_Overflow;
  *read = total;
  for (uint32_t k = 0; k < chunks; ++k) {
    const uint32_t offset = k * chunk_size;
    // The last chunk takes what is left: 1000 bytes in chunks of 256 are read as 256, 256, 256 and
    // 232. The offset stays below total for every k, so the subtraction cannot wrap.
    const uint32_t length = (total - offset < chunk_size) ? total - offset : chunk_size;
    uint32_t ignored = 0;
    for (int attempt = 0; attempt < kChunkAttempts; ++attempt) {
      result = ReadUserFileChunk(channel, name, &ignored, k, buffer + offset, static_cast<int32_t>(length));
      if (result == BrixResult_Success) break;
    }
    if (result != BrixResult_Success) {
      ZELK_LOG_ERROR("Can not wait for Set User File after {0} times trying.", 3);
      return result;
    }
    ZELK_LOG_INFO("sectorMax {} sector {}!\n", chunks - 1, k);
  }
  return BrixResult_Success;
}

// A size of 0 yields no chunks: nothing is sent, *progress stays as it was and the result is
// Success. After a failure, the chunks before the failing one have already been sent.
BrixResult SetUserFile(const CommandChannel& channel, const char* name, const uint8_t* data, uint32_t size,
                       uint32_t chunk_size, float* progress) {
  if (name == nullptr || data == nullptr) return BrixResult_Failure;
  if (size > kMaxDeviceFileSize) {
    ZELK_LOG_ERROR("bufferSize should be smaller than 5MB !\n");
    return BrixResult_Overflow;
  }
  if (!ChunkSizeFits(chunk_size)) {
    ZELK_LOG_ERROR("Not support");
    return BrixResult_NotSupported;
  }
  uint16_t chunks = 0;
  // The 16-bit chunk number can be the tighter limit: with chunks of 16 bytes at most 65535 * 16 =
  // 1048560 bytes can be sent.
  if (!CountChunks(size, chunk_size, "SetUserFile", &chunks)) return BrixResult_Overflow;
  for (uint32_t k = 0; k < chunks; ++k) {
    const uint32_t offset = k * chunk_size;
    const uint32_t length = (size - offset < chunk_size) ? size - offset : chunk_size;
    BrixResult result = BrixResult_Failure;
    for (int attempt = 0; attempt < kChunkAttempts; ++attempt) {
      result = WriteUserFileChunk(channel, name, size, k, data + offset, static_cast<int32_t>(length));
      if (result == BrixResult_Success) break;
    }
    if (result != BrixResult_Success) {
      ZELK_LOG_ERROR("Can not wait for Set User File after {0} times trying.", 3);
      return result;
    }
    ZELK_LOG_INFO("sectorMax {} sector {}!\n", chunks - 1, k);
    // Moves only after a chunk has succeeded: four chunks give 0.25, 0.5, 0.75 and 1.
    if (progress != nullptr) *progress = static_cast<float>(k + 1) / static_cast<float>(chunks);
  }
  return BrixResult_Success;
}

}  // namespace Zelk::Pelto
