/*
 * Fixes the byte layout of a frame and the handling of its contents, using literal bytes in place
 * of a port. A frame is a three-byte magic, six bytes of little-endian fields, the JSON text with
 * its NUL, and a binary block. Encoding and decoding are both held against the same golden frame,
 * so a mistake made equally in both would still be caught. The remaining tests cover finding the
 * magic in a byte stream, parsing the text block under its limits and reading the result number
 * out of a reply.
 */
#include "board/transport/zynq/phe_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zelk {
namespace {

using Bytes = std::vector<std::uint8_t>;

// {"int_rand":5,"str_Type":"Type_Temperature"} with a 3-byte binary block.
const Bytes kTemperatureFrame = {
    0x50, 0x48, 0x45, 0x00, 0x00, 0x2D, 0x00, 0x03, 0x00, 0x7B, 0x22, 0x69, 0x6E, 0x74, 0x5F, 0x72, 0x61, 0x6E, 0x64,
    0x22, 0x3A, 0x35, 0x2C, 0x22, 0x73, 0x74, 0x72, 0x5F, 0x54, 0x79, 0x70, 0x65, 0x22, 0x3A, 0x22, 0x54, 0x79, 0x70,
    0x65, 0x5F, 0x54, 0x65, 0x6D, 0x70, 0x65, 0x72, 0x61, 0x74, 0x75, 0x72, 0x65, 0x22, 0x7D, 0x00, 0x01, 0x02, 0x03};

// The JSON text has 44 characters and its NUL counts, so the length field holds 45, or 0x2D. The
// whole frame is 9 + 45 + 3 = 57 bytes.
TEST(PheFrame, EncodesTheGoldenFrame) {
  // The keys are given in the other order than in the frame; dump() sorts them, which puts
  // int_rand first.
  const nlohmann::json request = {{"str_Type", "Type_Temperature"}, {"int_rand", 5}};
  const std::uint8_t binary[] = {1, 2, 3};
  Bytes out(kPheMaxFrameSize);
  std::size_t size = 0;
  ASSERT_EQ(EncodePheFrame(request.dump(), binary, 3, 0, out.data(), out.size(), &size), 0);
  out.resize(size);
  EXPECT_EQ(out, kTemperatureFrame);
}

TEST(PheFrame, DecodesTheGoldenFrame) {
  // The fields are decoded from behind the three magic bytes, so the caller has to have found the
  // magic already.
  const PheHeader header = DecodePheFields(kTemperatureFrame.data() + 3);
  EXPECT_EQ(header.sequence, 0);
  EXPECT_EQ(header.json_length, 45);
  EXPECT_EQ(header.binary_length, 3);
  nlohmann::json parsed;
  ASSERT_EQ(ParsePheJson(kTemperatureFrame.data() + kPheHeaderSize, header.json_length, &parsed),
            PheJsonStatus::kObject);
  EXPECT_EQ(parsed["str_Type"], "Type_Temperature");
  EXPECT_EQ(parsed["int_rand"], 5);
  // Sequence, text length and binary length are 16 bits each, low byte first: 0x34, 0x12 gives
  // 0x1234 and 0x00, 0x01 gives 256. 0xFF, 0xFF must come out as 65535, not as -1.
  const Bytes fields = {0x34, 0x12, 0xFF, 0xFF, 0x00, 0x01};
  const PheHeader big = DecodePheFields(fields.data());
  EXPECT_EQ(big.sequence, 0x1234);
  EXPECT_EQ(big.json_length, 65535);
  EXPECT_EQ(big.binary_length, 256);
}

TEST(PheFrame, HundredByteTextMakesJ101) {
  // The braces, key and quotes around the filler take 13 characters in front and 2 behind, so 85
  // letters bring the text to 100.
  const std::string text = "{\"str_Type\":\"" + std::string(100 - 15, 'x') + "\"}";
  ASSERT_EQ(text.size(), 100u);
  Bytes out(kPheMaxFrameSize);
  std::size_t size = 0;
  const Bytes binary(7, 0xAA);
  ASSERT_EQ(EncodePheFrame(text, binary.data(), binary.size(), 0, out.data(), out.size(), &size), 0);
  // 9 header bytes, 100 of text, 1 NUL and 7 of binary make 117.
  EXPECT_EQ(size, 110u + 7u);
  EXPECT_EQ(out[5] | (out[6] << 8), 101);
  // The NUL sits right behind the text, at offset 109, and the binary block starts after it.
  EXPECT_EQ(out[9 + 100], 0);
}

TEST(PheFrame, RefusesFramesBeyondTheLimits) {
  Bytes out(kPheMaxFrameSize);
  const Bytes binary(kPheMaxBinaryLength + 1, 0);
  std::size_t size = 0;
  // The NUL takes one of the 65535 bytes that the length field can express: 65534 characters just
  // fit and one more is refused with 9.
  EXPECT_EQ(EncodePheFrame(std::string(65534, ' '), nullptr, 0, 0, out.data(), out.size(), &size), 0);
  EXPECT_EQ(EncodePheFrame(std::string(65535, ' '), nullptr, 0, 0, out.data(), out.size(), &size), 9);
  EXPECT_EQ(EncodePheFrame("{}", binary.data(), binary.size(), 0, out.data(), out.size(), &size), 9);
  EXPECT_EQ(EncodePheFrame(std::string(65534, ' '), binary.data(), 65535, 0, out.data(), out.size(), &size), 9);
  // The limit of the output buffer is checked as well: this frame needs 9 + 3 = 12 bytes and only
  // 8 are offered.
  EXPECT_EQ(EncodePheFrame("{}", nullptr, 0, 0, out.data(), 8, &size), 9);
}

TEST(PheMagicScanner, FindsTheMagicAfterNoiseAndTornMagic) {
  struct Case {
    std::string stream;
    std::vector<std::size_t> completes;  // positions of the 'E' that completes a magic
  };
  // A byte that breaks a partial match may itself begin a new one. In PPHE the second P starts
  // over, and in PHPHE the P at position 2 does, so the magic completes at 4. After a match the
  // scanner is ready for the next, which gives 2 and 5 for PHEPHE.
  const std::vector<Case> cases = {{"PHE", {2}},    {"XPHE", {3}},           {"PPHE", {3}}, {"PHPHE", {4}},
                                   {"PHXPHE", {5}}, {"PHEPHE", {2, 5}},      {"PH", {}},    {"HEPE", {}},
                                   {"PHPPHE", {5}}, {"\x50\x48\x00\x45", {}}};
  for (const Case& c : cases) {
    // The scanner remembers its partial match between bytes, so each stream gets its own.
    PheMagicScanner scanner;
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < c.stream.size(); ++i) {
      if (scanner.Feed(static_cast<std::uint8_t>(c.stream[i]))) found.push_back(i);
    }
    EXPECT_EQ(found, c.completes) << c.stream;
  }
}

TEST(ParsePheJson, StopsAtTheBlockAndItsNul) {
  struct Case {
    std::string block;
    PheJsonStatus status;
  };
  // The explicit lengths keep the bytes behind an embedded NUL: 7 of text, the NUL and 7 of
  // garbage make 15. Text is read up to the NUL, so a block starting with one counts as empty and
  // is no JSON. For the depth limit the outer object counts too: 31 arrays inside it make 32
  // levels and pass, 32 arrays make 33 and fail.
  const std::vector<Case> cases = {
      {std::string("{\"a\":1}\0garbage", 15), PheJsonStatus::kObject},
      {"{\"a\":1}", PheJsonStatus::kObject},  // no NUL: the whole block
      {"", PheJsonStatus::kNotJson},
      {std::string("\0{}", 3), PheJsonStatus::kNotJson},
      {"[1,2]", PheJsonStatus::kNotObject},
      {"7", PheJsonStatus::kNotObject},
      {"{\"a\":", PheJsonStatus::kNotJson},
      {"{\"a\":1}{", PheJsonStatus::kNotJson},
      // A board's reply nests at most 32 containers: writing a deeper one back out (a high-level
      // store at Close) would recurse once per level.
      {"{\"a\":" + std::string(31, '[') + std::string(31, ']') + "}", PheJsonStatus::kObject},
      {"{\"a\":" + std::string(32, '[') + std::string(32, ']') + "}", PheJsonStatus::kNotJson},
      {"{\"a\":" + std::string(30000, '[') + std::string(30000, ']') + "}", PheJsonStatus::kNotJson},
  };
  for (const Case& c : cases) {
    nlohmann::json parsed;
    EXPECT_EQ(ParsePheJson(reinterpret_cast<const std::uint8_t*>(c.block.data()), c.block.size(), &parsed), c.status)
        << c.block;
  }
  // A full 65535-byte block without a NUL is read to its end and not one byte further.
  std::vector<std::uint8_t> block(kPheMaxJsonLength, ' ');
  // Blanks between the braces are plain JSON whitespace, so the block is one empty object whose
  // closing brace is the very last byte.
  block[0] = '{';
  block[kPheMaxJsonLength - 1] = '}';
  nlohmann::json parsed;
  EXPECT_EQ(ParsePheJson(block.data(), block.size(), &parsed), PheJsonStatus::kObject);
}

// A fraction is cut towards zero, 8.7 giving 8, and true counts as 1. Numbers outside the int
// range are refused: 4294967296 is 2^32, and keeping its low 32 bits would turn it into 0, which
// reads as success.
TEST(ReplyResult, NumbersAndBooleansOnly) {
  const std::vector<std::pair<const char*, int>> readable = {{R"({"int_Result":0})", 0},
                                                             {R"({"int_Result":6})", 6},
                                                             {R"({"int_Result":true})", 1},
                                                             {R"({"int_Result":8.7})", 8},
                                                             {R"({"int_Result":-3})", -3}};
  for (const auto& [text, expected] : readable) {
    // None of the expected values is -100, so a call that returns true without storing a result is
    // noticed.
    int result = -100;
    EXPECT_TRUE(ReplyResult(nlohmann::json::parse(text), &result)) << text;
    EXPECT_EQ(result, expected) << text;
  }
  for (const char* text : {R"({})", R"({"int_Result":"0"})", R"({"int_Result":null})", R"({"int_Result":[0]})",
                           R"({"int_Result":1e30})", R"({"int_Result":4294967296})"}) {
    int result = 0;
    EXPECT_FALSE(ReplyResult(nlohmann::json::parse(text), &result)) << text;
  }
}

}  // namespace
}  // namespace Zelk
