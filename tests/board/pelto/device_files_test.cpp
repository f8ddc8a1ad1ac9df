/*
 * Runs SetUserFile and GetUserFile against an in-memory board that answers their chunk commands.
 * Each transfer is cut into chunks, sent through the CommandChannel and served from a map of files
 * by name. The board counts writes and reads, so the tests can tell a refusal before any traffic
 * from one that comes after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "board/pelto/old_device.h"
#include "support/log_capture.h"

namespace Zelk::Pelto {
namespace {

// Puts four bytes together lowest first, whatever the host's byte order: 10 00 01 00 in hex gives
// 65552.
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// A board's file store behind a command channel: chunk writes (command 3) and reads (command 4)
// served as the board serves them, chunk k at k times the chunk size.
struct FileBoard {
  explicit FileBoard(uint32_t chunk) : chunk_size(chunk) {}

  CommandChannel Channel() {
    // The handler keeps a pointer to this board, so the board must outlive the channel.
    return CommandChannel(
        [this](const CommandRequest& request, CommandResponse* response) {
          // The name field is 7 bytes wide and a name that fills it has no terminator, hence the
          // bounded length.
          const std::string name(reinterpret_cast<const char*>(request.payload),
                                 strnlen(reinterpret_cast<const char*>(request.payload), 7));
          // An unknown name creates an empty file, so reading it reports size 0 and does not fail.
          std::vector<uint8_t>& file = files[name];
          if (request.id == 3) {
            ++writes;
            const uint32_t size = Get32(request.payload + 7);
            const uint32_t at = Get32(request.payload + 11) * chunk_size;
            const uint32_t length = Get32(request.payload + 15);
            // Each write carries the total size, so the first one sizes the file and later ones
            // keep the bytes already stored.
            file.resize(size);
            if (at + length <= size) std::memcpy(file.data() + at, request.payload + 19, length);
            response->length = 0;
            return BrixResult_Success;
          }
          ++reads;
          // A read request has no total size, so its chunk number and length lie 4 bytes earlier
          // than in a write.
          const uint32_t at = Get32(request.payload + 7) * chunk_size;
          const uint32_t length = Get32(request.payload + 11);
          std::memcpy(response->payload, request.payload, 15);
          const uint32_t size = static_cast<uint32_t>(file.size());
          std::memcpy(response->payload + 15, &size, 4);
          // The comparison comes first because size - at is unsigned and would wrap past the end.
          // A chunk there returns no data but still tells the size.
          const uint32_t available = at < size ? std::min(length, size - at) : 0;
          if (available > 0) std::memcpy(response->payload + 19, file.data() + at, available);
          response->length = static_cast<uint16_t>(19 + available);
          return BrixResult_Success;
        },
        chunk_size);
  }

  // Has to equal the chunk size given to SetUserFile and GetUserFile, or chunks land at the wrong
  // offsets.
  uint32_t chunk_size;
  std::map<std::string, std::vector<uint8_t>> files;
  int writes = 0;
  int reads = 0;
};

TEST(DeviceFiles, WholeFileRoundTrip) {
  FileBoard board(16);
  std::vector<uint8_t> data(100);
  // Since 7 is odd, values repeat only after 256 steps: all 100 bytes differ and a misplaced chunk
  // shows.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  float progress = 0;
  ASSERT_EQ(SetUserFile(board.Channel(), "UDATA", data.data(), 100, 16, &progress), BrixResult_Success);
  // Six full chunks carry 96 bytes and a seventh the last 4.
  EXPECT_EQ(board.writes, 7);
  EXPECT_FLOAT_EQ(progress, 1.0f);
  std::vector<uint8_t> back(100);
  uint32_t read = 0;
  ASSERT_EQ(GetUserFile(board.Channel(), "UDATA", back.data(), 100, &read, 16), BrixResult_Success);
  EXPECT_EQ(read, 100u);
  EXPECT_EQ(back, data);
}

// The board numbers chunks in 16 bits: a file of 65537 chunks would move one chunk and report the
// whole file; it is refused before anything moves.
TEST(DeviceFiles, MoreChunksThanTheBoardNumbersAreRefused) {
  constexpr uint32_t kChunk = 16;
  constexpr uint32_t kSize = kChunk * 65537;
  FileBoard board(kChunk);
  std::vector<uint8_t> data(kSize, 0x5A);
  LogCapture log;
  float progress = 0;
  EXPECT_EQ(SetUserFile(board.Channel(), "BIG", data.data(), kSize, kChunk, &progress), BrixResult_Overflow);
  EXPECT_EQ(board.writes, 0);
  EXPECT_EQ(progress, 0.0f);
  EXPECT_TRUE(log.Has("error|SetUserFile:1048592 bytes in chunks of 16 are 65537 chunks, more than 65535"));

  // Put straight into the store, because the refused write above left nothing to read.
  board.files["BIG"] = data;
  std::vector<uint8_t> buffer(kSize);
  uint32_t read = 0;
  EXPECT_EQ(GetUserFile(board.Channel(), "BIG", buffer.data(), kSize, &read, kChunk), BrixResult_Overflow);
  EXPECT_EQ(board.reads, 1);  // the size query only
  EXPECT_EQ(read, 0u);
  EXPECT_TRUE(log.Has("error|GetUserFile:1048592 bytes in chunks of 16 are 65537 chunks, more than 65535"));
}

}  // namespace
}  // namespace Zelk::Pelto
