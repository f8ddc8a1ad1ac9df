#include "board/ipv4_text.h"

#include <cstdint>
#include <cstring>

namespace Zelk {
namespace {

// Splits a dotted text into its four fields; false for anything but digits and single dots,
// empty fields, a field above 255 or another number of fields. Long digit runs stop at 256,
// so they can never wrap back into range.
bool ParseDottedQuad(const char* text, std::uint32_t fields[4]) {
  if (text == nullptr || *text == '.' || *text == '\0') return false;
  int dots = 0;
  std::uint32_t field = 0;
  bool field_has_digit = false;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p >= '0' && *p <= '9') {
      field = field * 10 + static_cast<std::uint32_t>(*p - '0');
      if (field > 255) return false;
      field_has_digit = true;
    } else if (*p == '.') {
      if (p[1] == '.' || p[1] == '\0' || !field_has_digit || dots == 3) return false;
      fields[dots++] = field;
      field = 0;
      field_has_digit = false;
    } else {
      return false;
    }
  }
  if (dots != 3 || !field_has_digit) return false;
  fields[3] = field;
  return true;
}

}  // namespace

bool IsValidIp(const char* text) {
  std::uint32_t fields[4] = {};
  if (!ParseDottedQuad(text, fields)) return false;
  return fields[3] >= 1 && fields[3] <= 254;
}

bool IsValidNetmask(const char* text) {
  if (text != nullptr && std::strcmp(text, "0.0.0.0") == 0) return false;
  std::uint32_t fields[4] = {};
  if (!ParseDottedQuad(text, fields)) return false;
  const std::uint32_t mask = (fields[0] << 24) | (fields[1] << 16) | (fields[2] << 8) | fields[3];
  // A zero mask written some other way ("00.0.0.0") is as meaningless as "0.0.0.0".
  if (mask == 0) return false;
  return ((0u - mask) & ~mask) == 0;
}

}  // namespace Zelk
