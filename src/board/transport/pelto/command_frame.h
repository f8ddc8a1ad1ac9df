#pragma once

#include <cstddef>
#include <cstdint>

#include "board/transport/brix_result.h"

namespace Zelk::Pelto {

// Command frames of the older board generation, the same layout in both directions
// (little-endian): 0x0E 0xFD, CRC-16 of everything from the type on, type, sequence
// (request) or status (reply), payload length, payload.
constexpr uint8_t kFrameMagic0 = 0x0E;
constexpr uint8_t kFrameMagic1 = 0xFD;
constexpr int kFrameHeaderSize = 8;
constexpr int kCommandPayloadCapacity = 4123;
constexpr int kFrameCapacity = kFrameHeaderSize + kCommandPayloadCapacity;
constexpr uint8_t kReplyTypeBit = 0x80;

struct CommandRequest {
  int32_t id = 0;       // command id 1 to 16; only the low byte travels
  uint16_t length = 0;  // payload bytes in use
  uint8_t payload[kCommandPayloadCapacity] = {};
};

struct CommandResponse {
  uint8_t reserved = 0;  // always 0
  uint16_t length = 0;
  uint8_t payload[kCommandPayloadCapacity] = {};
};

// One frame as it came off the wire.
struct ReplyFrame {
  uint8_t type = 0;
  uint8_t status = 0;  // the sequence byte in a request
  uint16_t length = 0;
  uint16_t crc = 0;
  uint8_t payload[kCommandPayloadCapacity] = {};
};

// Writes the frame into out and returns its size (8 + length), or 0 when the payload does
// not fit the capacity or out is too small.
int EncodeCommandFrame(uint8_t type, uint8_t sequence, const uint8_t* payload, int length, uint8_t* out,
                       size_t out_capacity);

// Puts a new sequence byte into an encoded frame and recomputes its CRC.
void SetFrameSequence(uint8_t* frame, int frame_size, uint8_t sequence);

// Byte-wise reply parser; its state survives from one read to the next.
class ReplyFrameParser {
 public:
  static constexpr int kNeedMore = -1;

  explicit ReplyFrameParser(ReplyFrame* frame) : frame_(frame) {}

  // Feeds bytes until the frame ends. Returns kNeedMore when every byte was taken and the
  // frame is not complete, otherwise the frame's result: 0 complete with a matching CRC,
  // 2 CRC mismatch, 3 not a frame (wrong first or second byte, or a length above the
  // payload capacity). Bytes after the end are not consumed; consumed says how many were.
  int Feed(const uint8_t* bytes, int size, int* consumed);

 private:
  int Finish() const;

  ReplyFrame* frame_;
  int state_ = 0;
  int payload_pos_ = 0;
};

// Parses one whole frame from a buffer: the result of the parser, or 8 when the buffer ends
// before the frame does.
int DecodeCommandFrame(const uint8_t* bytes, size_t size, ReplyFrame* frame);

}  // namespace Zelk::Pelto
