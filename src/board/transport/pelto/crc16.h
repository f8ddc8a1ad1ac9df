#pragma once

#include <cstdint>

namespace Zelk::Pelto {

// CRC-16/XMODEM (polynomial 0x1021, initial value 0, MSB first, no reflection, no final XOR).
// Every binary format of the older board generation carries it, stored low byte first.
// A length below 1 gives 0 and reads nothing.
uint16_t CalcCRC16(const uint8_t* bytes, int length);

}  // namespace Zelk::Pelto
