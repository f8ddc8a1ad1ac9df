/*
 * Packs an unsigned value of up to four bytes into a byte buffer, lowest byte first, and reads it
 * back.
 */
#pragma once

#include <cstdint>

namespace Zelk::Sim {

inline void PutLittleEndian(uint8_t* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint32_t TakeLittleEndian(const uint8_t* in, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(in[i]) << (8 * i);
  return value;
}

}  // namespace Zelk::Sim
