/*
 * Converts the key text compiled into the library from hex digits to 16 bytes.
 */
#include "board/zynq/firmware_key.h"

// Only this file sees the key; builds without one leave it empty.
#ifndef ZELK_FIRMWARE_KEY
#define ZELK_FIRMWARE_KEY ""
#endif

namespace Zelk {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool BuiltInFirmwareKey(std::uint8_t key[kAes128KeySize]) {
  static const char kKeyText[] = ZELK_FIRMWARE_KEY;
  // sizeof counts the terminating zero, so 32 digits need 33.
  if (key == nullptr || sizeof(kKeyText) != 2 * kAes128KeySize + 1) return false;
  for (std::size_t i = 0; i < kAes128KeySize; ++i) {
    const int high = HexValue(kKeyText[2 * i]);
    const int low = HexValue(kKeyText[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    // The digits 3f give 3 * 16 + 15 = 63. Bytes before a bad digit are already written when the
    // function returns false.
    key[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return true;
}

}  // namespace Zelk
