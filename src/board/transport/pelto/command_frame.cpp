/*
 * Builds command frames for the older boards and takes their replies apart byte by byte. Encoding
 * fills in the header and payload first and the CRC last, because the CRC covers them. For
 * replies, the parser fills the caller's ReplyFrame as bytes arrive and checks the CRC after the
 * last one.
 */
#include "board/transport/pelto/command_frame.h"

#include <cstring>

#include "board/transport/pelto/crc16.h"

namespace Zelk::Pelto {
namespace {

constexpr int kCrcOffset = 2;
constexpr int kTypeOffset = 4;

// Starts after the magic and the CRC field itself, so bytes 4 to 7 and the payload must be final
// before this is called.
uint16_t FrameCrc(const uint8_t* frame, int frame_size) {
  return CalcCRC16(frame + kTypeOffset, frame_size - kTypeOffset);
}

}  // namespace

int EncodeCommandFrame(uint8_t type, uint8_t sequence, const uint8_t* payload, int length, uint8_t* out,
                       size_t out_capacity) {
  // All checks come before the first write, so a return of 0 leaves out untouched.
  if (out == nullptr || length < 0 || length > kCommandPayloadCapacity) return 0;
  if (length > 0 && payload == nullptr) return 0;
  const int size = kFrameHeaderSize + length;
  if (out_capacity < static_cast<size_t>(size)) return 0;
  out[0] = kFrameMagic0;
  out[1] = kFrameMagic1;
  out[4] = type;
  out[5] = sequence;
  // Low byte first: a length of 300 is written as 0x2C, 0x01.
  out[6] = static_cast<uint8_t>(length & 0xFF);
  out[7] = static_cast<uint8_t>(length >> 8);
  if (length > 0) std::memcpy(out + kFrameHeaderSize, payload, static_cast<size_t>(length));
  const uint16_t crc = FrameCrc(out, size);
  out[kCrcOffset] = static_cast<uint8_t>(crc & 0xFF);
  out[kCrcOffset + 1] = static_cast<uint8_t>(crc >> 8);
  return size;
}

void SetFrameSequence(uint8_t* frame, int frame_size, uint8_t sequence) {
  if (frame == nullptr || frame_size < kFrameHeaderSize) return;
  // The sequence byte lies inside the CRC's range, so the old CRC no longer matches once it
  // changes.
  frame[5] = sequence;
  const uint16_t crc = FrameCrc(frame, frame_size);
  frame[kCrcOffset] = static_cast<uint8_t>(crc & 0xFF);
  frame[kCrcOffset + 1] = static_cast<uint8_t>(crc >> 8);
}

int ReplyFrameParser::Finish() const {
  // The CRC covers type, status, the two length bytes and the payload, as they arrived.
  uint8_t covered[4 + kCommandPayloadCapacity];
  covered[0] = frame_->type;
  covered[1] = frame_->status;
  covered[2] = static_cast<uint8_t>(frame_->length & 0xFF);
  covered[3] = static_cast<uint8_t>(frame_->length >> 8);
  // Feed has already refused lengths above the capacity, so the copy fits.
  std::memcpy(covered + 4, frame_->payload, frame_->length);
  return CalcCRC16(covered, 4 + frame_->length) == frame_->crc ? BrixResult_Success : BrixResult_Checksum;
}

int ReplyFrameParser::Feed(const uint8_t* bytes, int size, int* consumed) {
  int used = 0;
  int result = kNeedMore;
  while (used < size && result == kNeedMore) {
    const uint8_t byte = bytes[used++];
    switch (state_) {
      case 0:
        if (byte != kFrameMagic0) result = BrixResult_BadData;
        break;
      case 1:
        if (byte != kFrameMagic1) result = BrixResult_BadData;
        break;
      case 2: frame_->crc = byte; break;
      case 3: frame_->crc = static_cast<uint16_t>(frame_->crc | (byte << 8)); break;
      case 4: frame_->type = byte; break;
      case 5: frame_->status = byte; break;
      case 6: frame_->length = byte; break;
      case 7:
        frame_->length = static_cast<uint16_t>(frame_->length | (byte << 8));
        // A length the payload buffer cannot hold is not a frame we can take.
        if (frame_->length > kCommandPayloadCapacity) {
          result = BrixResult_BadData;
        } else if (frame_->length == 0) {
          result = Finish();
        }
        payload_pos_ = 0;
        break;
      default:
        frame_->payload[payload_pos_++] = byte;
        if (payload_pos_ == frame_->length) result = Finish();
        break;
    }
    // State 8 is the payload state and is kept. Nothing resets it, so each frame needs a new
    // parser.
    if (state_ < 8) ++state_;
  }
  if (consumed != nullptr) *consumed = used;
  return result;
}

int DecodeCommandFrame(const uint8_t* bytes, size_t size, ReplyFrame* frame) {
  if (bytes == nullptr || frame == nullptr) return BrixResult_BadData;
  ReplyFrameParser parser(frame);
  // Clamped before the cast, so a huge size cannot overflow int; no frame exceeds 8 + 4123 = 4131
  // bytes.
  const int limit = size > static_cast<size_t>(kFrameCapacity) ? kFrameCapacity : static_cast<int>(size);
  const int result = parser.Feed(bytes, limit, nullptr);
  return result == ReplyFrameParser::kNeedMore ? BrixResult_Timeout : result;
}

}  // namespace Zelk::Pelto
