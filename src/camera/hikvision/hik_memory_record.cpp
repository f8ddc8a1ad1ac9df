/*
 * Converts the two ROI records between values and the bytes held in camera memory, without
 * touching a camera. The maximum ROI travels as JSON text and can be encoded and decoded; the
 * dynamic ROI list is packed binary and is only encoded. Both directions of the JSON record share
 * the same byte swap, so they must be given the same flag for the same camera.
 */
#include "camera/hikvision/hik_memory_record.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace Zelk::Hik {
namespace {

// Leaves value alone when it returns false; a number such as 1.0 is a float and is refused. The
// unsigned case is compared separately because 18446744073709551615 read as a signed 64-bit number
// would become -1 and pass the range check.
bool IntegerMember(const nlohmann::json& object, const char* name, int* value) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_number_integer()) return false;
  if (found->is_number_unsigned()) {
    const auto v = found->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
    *value = static_cast<int>(v);
    return true;
  }
  const auto v = found->get<std::int64_t>();
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
  *value = static_cast<int>(v);
  return true;
}

}  // namespace

// Swapping twice restores the input, which is why encoding and decoding can share it. Up to three
// bytes left at the end stay in place: 1 2 3 4 5 becomes 4 3 2 1 5.
void ReverseGroupsOfFour(std::uint8_t* bytes, std::size_t size) {
  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    std::swap(bytes[i], bytes[i + 3]);
    std::swap(bytes[i + 1], bytes[i + 2]);
  }
}

std::vector<std::uint8_t> EncodeMaxRoiRecord(int width_max, int height_max, int offset_x, int offset_y,
                                             bool reversed_groups) {
  // nlohmann::json keeps an object's members sorted by name, so the dump is the record's order.
  const nlohmann::json record = {
      {"widthMax", width_max}, {"heightMax", height_max}, {"offsetX", offset_x}, {"offsetY", offset_y}};
  const std::string text = record.dump();
  // The text, its terminator and zeros up to a whole group of four.
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  // The 1 is for the terminator, the 3 rounds up: 55 characters give 56 bytes, while 56 characters
  // give 60.
  bytes.resize((text.size() + 1 + 3) / 4 * 4, 0);
  if (reversed_groups) ReverseGroupsOfFour(bytes.data(), bytes.size());
  return bytes;
}

MaxRoiRecordContent DecodeMaxRoiRecord(const std::uint8_t* bytes, std::size_t size, bool reversed_groups, MaxRoi* roi) {
  // Works on a copy, so the caller's bytes keep their order.
  std::vector<std::uint8_t> text(bytes, bytes + size);
  if (reversed_groups) ReverseGroupsOfFour(text.data(), text.size());
  const auto end = std::find(text.begin(), text.end(), std::uint8_t{0});
  // With exceptions switched off, malformed or empty text gives a discarded value, which is not an
  // object and so ends as NoRecord below.
  const nlohmann::json parsed = nlohmann::json::parse(text.begin(), end, nullptr, false);
  // A text that is JSON but no object holds no record either.
  if (!parsed.is_object()) return MaxRoiRecordContent::NoRecord;
  // Filled aside first, so roi is not left half written when a later member is missing or out of
  // range.
  MaxRoi found;
  if (!IntegerMember(parsed, "offsetX", &found.offset_x) || !IntegerMember(parsed, "offsetY", &found.offset_y) ||
      !IntegerMember(parsed, "widthMax", &found.width) || !IntegerMember(parsed, "heightMax", &found.height)) {
    return MaxRoiRecordContent::NotIntegers;
  }
  *roi = found;
  return MaxRoiRecordContent::Record;
}

std::vector<std::uint8_t> EncodeDynamicRoiLines(const std::vector<short>& lines) {
  // Going through 16 unsigned bits keeps a negative line from spreading its sign into the other
  // half of the group: -1 becomes 0xFFFF.
  std::vector<std::uint16_t> values(lines.begin(), lines.end());
  if (values.size() % 2 != 0) values.push_back(0);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(values.size() * 2);
  for (std::size_t i = 0; i < values.size(); i += 2) {
    // The list 1, 2, 3 is padded to 1, 2, 3, 0 and gives the groups 0x00020001 and 0x00000003,
    // sent as 00 02 00 01 00 00 00 03.
    const std::uint32_t group = static_cast<std::uint32_t>(values[i + 1]) << 16 | values[i];
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(group >> shift));
  }
  return bytes;
}

}  // namespace Zelk::Hik
