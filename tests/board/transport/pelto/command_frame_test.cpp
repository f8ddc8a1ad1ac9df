/*
 * Checks the command frame codec against fixed bytes: an eight-byte header of 0x0E 0xFD, CRC,
 * type, sequence or reply status, and length, then the payload, with CRC and length low byte
 * first. Encoding tests compare whole frames with known wire bytes. Decoding tests feed a
 * ReplyFrameParser whole buffers and single bytes, then check its result and the ReplyFrame it
 * fills. The last test joins both directions through DecodeCommandFrame.
 */
#include "board/transport/pelto/command_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace Zelk::Pelto {
namespace {

std::vector<uint8_t> Encode(uint8_t type, uint8_t sequence, const std::vector<uint8_t>& payload) {
  // The buffer starts at full frame size and is cut to the size the encoder returns, so a refused
  // payload, which returns 0, gives an empty vector.
  std::vector<uint8_t> frame(kFrameCapacity);
  const int size =
      EncodeCommandFrame(type, sequence, payload.data(), static_cast<int>(payload.size()), frame.data(), frame.size());
  frame.resize(static_cast<size_t>(size));
  return frame;
}

TEST(CommandFrame, EncodesRequestsAsOnTheWire) {
  struct Case {
    uint8_t type;
    uint8_t sequence;
    std::vector<uint8_t> payload;
    std::vector<uint8_t> wire;
  };
  const std::vector<Case> cases = {
      {10, 0, {}, {0x0E, 0xFD, 0xAB, 0x68, 0x0A, 0x00, 0x00, 0x00}},
      {10, 5, {}, {0x0E, 0xFD, 0x5B, 0x83, 0x0A, 0x05, 0x00, 0x00}},
      // write registers {0x5000, 4}, {0x5100, 1}
      {1,
       0,
       {0x00, 0x50, 0x04, 0x00, 0x00, 0x51, 0x01, 0x00},
       {0x0E, 0xFD, 0xC7, 0xFF, 0x01, 0x00, 0x08, 0x00, 0x00, 0x50, 0x04, 0x00, 0x00, 0x51, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.type, c.sequence, c.payload), c.wire) << int(c.type) << "/" << int(c.sequence);
  }
}

TEST(CommandFrame, NewSequenceRecomputesTheCrc) {
  std::vector<uint8_t> frame = Encode(10, 0, {});
  // Going from sequence 0 to 5 changes the stored CRC bytes from AB 68 to 5B 83, so patching the
  // sequence byte alone would leave a bad frame.
  SetFrameSequence(frame.data(), static_cast<int>(frame.size()), 5);
  EXPECT_EQ(frame, Encode(10, 5, {}));
}

TEST(CommandFrame, RefusesPayloadsBeyondCapacity) {
  std::vector<uint8_t> payload(kCommandPayloadCapacity + 1, 0);
  // The 16 spare bytes leave room for one payload byte too many, so the first refusal comes from
  // the payload limit and not from the output buffer.
  std::vector<uint8_t> frame(kFrameCapacity + 16);
  EXPECT_EQ(EncodeCommandFrame(3, 0, payload.data(), kCommandPayloadCapacity + 1, frame.data(), frame.size()), 0);
  EXPECT_EQ(EncodeCommandFrame(3, 0, payload.data(), kCommandPayloadCapacity, frame.data(), frame.size()),
            kFrameCapacity);
  // Header 8 plus payload 10 needs 18 bytes, one more than the 17 offered.
  EXPECT_EQ(EncodeCommandFrame(3, 0, payload.data(), 10, frame.data(), 17), 0);
}

TEST(CommandFrame, DecodesReplies) {
  struct Case {
    const char* name;
    std::vector<uint8_t> wire;
    int result;
    int consumed;
  };
  // The first two bytes are judged one at a time, hence 1 or 2 bytes consumed. A length is judged
  // once the header is complete: 1C 10 is 0x101C, or 4124, and fails after 8 bytes without waiting
  // for payload. A wrong CRC shows only after the whole frame, 12 bytes.
  const std::vector<Case> cases = {
      {"read-register reply",
       {0x0E, 0xFD, 0x89, 0xF2, 0x82, 0x00, 0x04, 0x00, 0x00, 0x55, 0x01, 0x00},
       BrixResult_Success,
       12},
      {"empty reply complete after 8 bytes, trailing byte left",
       {0x0E, 0xFD, 0xAB, 0x68, 0x0A, 0x00, 0x00, 0x00, 0x0E},
       BrixResult_Success,
       8},
      {"wrong first byte", {0x0F, 0xFD, 0xAB, 0x68}, BrixResult_BadData, 1},
      {"wrong second byte", {0x0E, 0xFE, 0xAB, 0x68}, BrixResult_BadData, 2},
      {"crc mismatch",
       {0x0E, 0xFD, 0x8A, 0xF2, 0x82, 0x00, 0x04, 0x00, 0x00, 0x55, 0x01, 0x00},
       BrixResult_Checksum,
       12},
      {"length above capacity", {0x0E, 0xFD, 0x00, 0x00, 0x82, 0x00, 0x1C, 0x10, 0x00}, BrixResult_BadData, 8},
      {"length 0xFFFF", {0x0E, 0xFD, 0x00, 0x00, 0x82, 0x00, 0xFF, 0xFF}, BrixResult_BadData, 8},
      {"frame not finished", {0x0E, 0xFD, 0x89, 0xF2, 0x82, 0x00, 0x04, 0x00, 0x00}, ReplyFrameParser::kNeedMore, 9},
  };
  for (const Case& c : cases) {
    ReplyFrame frame;
    ReplyFrameParser parser(&frame);
    int consumed = -1;
    EXPECT_EQ(parser.Feed(c.wire.data(), static_cast<int>(c.wire.size()), &consumed), c.result) << c.name;
    EXPECT_EQ(consumed, c.consumed) << c.name;
  }
}

TEST(CommandFrame, ReplyFieldsSurviveFeedingByteByByte) {
  const std::vector<uint8_t> wire = {0x0E, 0xFD, 0x89, 0xF2, 0x82, 0x00, 0x04, 0x00, 0x00, 0x55, 0x01, 0x00};
  ReplyFrame frame;
  ReplyFrameParser parser(&frame);
  int result = ReplyFrameParser::kNeedMore;
  for (size_t i = 0; i < wire.size(); ++i) {
    // Stops as soon as the parser finishes early; only the twelfth byte may end the frame.
    ASSERT_EQ(result, ReplyFrameParser::kNeedMore) << i;
    result = parser.Feed(&wire[i], 1, nullptr);
  }
  EXPECT_EQ(result, BrixResult_Success);
  EXPECT_EQ(frame.type, 0x82);
  EXPECT_EQ(frame.status, 0);
  EXPECT_EQ(frame.length, 4);
  EXPECT_EQ(frame.crc, 0xF289);
  EXPECT_EQ(std::vector<uint8_t>(frame.payload, frame.payload + 4), (std::vector<uint8_t>{0x00, 0x55, 0x01, 0x00}));
}

TEST(CommandFrame, FullCapacityReplyRoundTrips) {
  std::vector<uint8_t> payload(kCommandPayloadCapacity);
  // Steps of 7 modulo 256 repeat only after 256 bytes, so shifted or lost bytes show up.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7);
  const std::vector<uint8_t> wire = Encode(0x84, 0, payload);
  ReplyFrame frame;
  EXPECT_EQ(DecodeCommandFrame(wire.data(), wire.size(), &frame), BrixResult_Success);
  EXPECT_EQ(frame.length, kCommandPayloadCapacity);
  EXPECT_EQ(std::vector<uint8_t>(frame.payload, frame.payload + frame.length), payload);
  // A frame cut by one byte counts as Timeout, not as BadData, since what arrived is valid so far.
  EXPECT_EQ(DecodeCommandFrame(wire.data(), wire.size() - 1, &frame), BrixResult_Timeout);
}

}  // namespace
}  // namespace Zelk::Pelto
