/*
 * Computes a 16-bit checksum one byte at a time, using a table built at compile time that holds
 * the effect of eight shifts for each possible byte.
 */
#include "board/transport/pelto/crc16.h"

#include <array>

namespace Zelk::Pelto {
namespace {

constexpr std::array<uint16_t, 256> MakeCrcTable() {
  std::array<uint16_t, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    uint16_t crc = static_cast<uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : (crc << 1));
    }
    table[byte] = crc;
  }
  return table;
}

constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

uint16_t CalcCRC16(const uint8_t* bytes, int length) {
  uint16_t crc = 0;
  if (bytes == nullptr) return 0;
  for (int i = 0; i < length; ++i) {
    // From crc 0, the byte 0x01 picks entry 1 and gives 0x1021.
    crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ bytes[i]) & 0xFF]);
  }
  return crc;
}

}  // namespace Zelk::Pelto
