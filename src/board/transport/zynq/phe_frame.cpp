#include "board/transport/zynq/phe_frame.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "board/transport/board_json.h"
#include "board/transport/brix_result.h"
#include "board/transport/fixed_text.h"

namespace Zelk {
namespace {

void PutLe16(std::uint8_t* out, std::uint16_t value) {
  out[0] = static_cast<std::uint8_t>(value & 0xFF);
  out[1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t GetLe16(const std::uint8_t* in) { return static_cast<std::uint16_t>(in[0] | (in[1] << 8)); }

}  // namespace

int EncodePheFrame(std::string_view json_text, const std::uint8_t* binary, std::size_t binary_length,
                   std::uint16_t sequence, std::uint8_t* out, std::size_t out_capacity, std::size_t* frame_size) {
  const std::size_t json_length = json_text.size() + 1;
  const std::size_t total = kPheHeaderSize + json_length + binary_length;
  if (json_length > kPheMaxJsonLength || binary_length > kPheMaxBinaryLength || total > kPheMaxFrameSize ||
      total > out_capacity || (binary_length > 0 && binary == nullptr)) {
    return BrixResult_Overflow;
  }
  std::memcpy(out, kPheMagic, sizeof(kPheMagic));
  PutLe16(out + 3, sequence);
  PutLe16(out + 5, static_cast<std::uint16_t>(json_length));
  PutLe16(out + 7, static_cast<std::uint16_t>(binary_length));
  std::memcpy(out + kPheHeaderSize, json_text.data(), json_text.size());
  out[kPheHeaderSize + json_text.size()] = 0;
  if (binary_length > 0) std::memcpy(out + kPheHeaderSize + json_length, binary, binary_length);
  *frame_size = total;
  return 0;
}

PheHeader DecodePheFields(const std::uint8_t fields[kPheFieldsSize]) {
  PheHeader header;
  header.sequence = GetLe16(fields);
  header.json_length = GetLe16(fields + 2);
  header.binary_length = GetLe16(fields + 4);
  return header;
}

bool PheMagicScanner::Feed(std::uint8_t byte) {
  if (byte == kPheMagic[matched_]) {
    if (++matched_ == 3) {
      matched_ = 0;
      return true;
    }
    return false;
  }
  matched_ = byte == kPheMagic[0] ? 1 : 0;
  return false;
}

PheJsonStatus ParsePheJson(const std::uint8_t* block, std::size_t length, nlohmann::json* out) {
  const std::string_view text = length == 0 ? std::string_view() : TextUpToNul(block, length);
  nlohmann::json parsed = ParseBoardJson(text);
  if (parsed.is_discarded()) return PheJsonStatus::kNotJson;
  if (!parsed.is_object()) return PheJsonStatus::kNotObject;
  *out = std::move(parsed);
  return PheJsonStatus::kObject;
}

bool ReplyResult(const nlohmann::json& reply, int* result) {
  const auto it = reply.find("int_Result");
  if (it == reply.end()) return false;
  if (it->is_boolean()) {
    *result = it->get<bool>() ? 1 : 0;
    return true;
  }
  if (it->is_number_integer() && !it->is_number_unsigned()) {
    const std::int64_t value = it->get<std::int64_t>();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return false;
    *result = static_cast<int>(value);
    return true;
  }
  if (it->is_number_unsigned()) {
    const std::uint64_t value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
    *result = static_cast<int>(value);
    return true;
  }
  if (it->is_number_float()) {
    const double value = std::trunc(it->get<double>());
    if (!(value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())) return false;
    *result = static_cast<int>(value);
    return true;
  }
  return false;
}

}  // namespace Zelk
