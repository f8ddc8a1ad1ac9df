#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

namespace Zelk {

// "PHE" frame: magic, then three little-endian 16-bit words (sequence, JSON length counting the
// text's NUL, binary length), the JSON text with its NUL, and the binary block.
constexpr std::size_t kPheHeaderSize = 9;
constexpr std::size_t kPheFieldsSize = 6;  // the header after its magic
constexpr std::size_t kPheMaxJsonLength = 65535;
constexpr std::size_t kPheMaxBinaryLength = 65535;
constexpr std::size_t kPheMaxFrameSize = 131070;
constexpr std::uint8_t kPheMagic[3] = {0x50, 0x48, 0x45};

struct PheHeader {
  std::uint16_t sequence = 0;
  std::uint16_t json_length = 0;
  std::uint16_t binary_length = 0;
};

// Writes one frame of a compact JSON text (without its NUL) and a binary block into out.
// 0 with the frame's size, or 9 when the frame exceeds the limits or the output.
int EncodePheFrame(std::string_view json_text, const std::uint8_t* binary, std::size_t binary_length,
                   std::uint16_t sequence, std::uint8_t* out, std::size_t out_capacity, std::size_t* frame_size);

// The three header words that follow the magic.
PheHeader DecodePheFields(const std::uint8_t fields[kPheFieldsSize]);

// Finds the magic in a byte stream, one byte at a time. A 'P' that breaks a partial match
// starts a new one, so a frame right behind a torn magic ("PH" then "PHE") is not lost.
class PheMagicScanner {
 public:
  // True when this byte completes the magic.
  bool Feed(std::uint8_t byte);

 private:
  int matched_ = 0;
};

enum class PheJsonStatus { kObject, kNotJson, kNotObject };

// Parses a received JSON block up to its first NUL (the whole block when it holds none),
// never reading past its length.
PheJsonStatus ParsePheJson(const std::uint8_t* block, std::size_t length, nlohmann::json* out);

// The reply's "int_Result": a number (truncated) or a boolean. False when it is missing or of
// another kind.
bool ReplyResult(const nlohmann::json& reply, int* result);

}  // namespace Zelk
