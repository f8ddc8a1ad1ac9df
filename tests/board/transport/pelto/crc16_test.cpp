/*
 * Pins CalcCRC16 to known XMODEM values and to its handling of lengths that hold no bytes.
 */
#include "board/transport/pelto/crc16.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Zelk::Pelto {
namespace {

struct CrcCase {
  const char* name;
  std::vector<uint8_t> bytes;
  uint16_t crc;
};

TEST(CalcCRC16, MatchesXmodemVectors) {
  const char* check = "123456789";
  // The CRC starts at 0, so a zero byte leaves it 0, and a single 0x01 yields the polynomial
  // 0x1021 itself.
  const std::vector<CrcCase> cases = {
      {"check string", std::vector<uint8_t>(check, check + std::strlen(check)), 0x31C3},
      {"single zero", {0x00}, 0x0000},
      {"single one", {0x01}, 0x1021},
      {"frame body id 10", {0x0A, 0x00, 0x00, 0x00}, 0x68AB},
      {"discovery record",
       [] {
         // 57 bytes are the discovery record without its two CRC bytes.
         std::vector<uint8_t> record(57, 0);
         record[0] = 2;
         return record;
       }(),
       0x2FEB},
  };
  for (const CrcCase& c : cases) {
    EXPECT_EQ(CalcCRC16(c.bytes.data(), static_cast<int>(c.bytes.size())), c.crc) << c.name;
  }
}

TEST(CalcCRC16, EmptyOrNegativeLengthGivesZeroWithoutReading) {
  // A null pointer would crash the test if any byte were read.
  EXPECT_EQ(CalcCRC16(nullptr, 0), 0);
  EXPECT_EQ(CalcCRC16(nullptr, -5), 0);
  const uint8_t one = 0xFF;
  EXPECT_EQ(CalcCRC16(&one, 0), 0);
  EXPECT_EQ(CalcCRC16(&one, -1), 0);
}

}  // namespace
}  // namespace Zelk::Pelto
