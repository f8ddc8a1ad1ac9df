#pragma once

#include <cstddef>
#include <cstdint>

namespace Zelk::Pelto {

// The 59-byte UDP record that discovers older boards and gives them a static address,
// in both directions; bytes 57 and 58 hold the CRC-16 of bytes 0 to 56, low byte first.
constexpr size_t kIPConfigRecordSize = 59;
constexpr uint8_t kIPConfigSetAddress = 1;
constexpr uint8_t kIPConfigDiscovery = 2;
constexpr uint8_t kIPConfigMethodStatic = 1;
constexpr uint8_t IPConfigResult_ERROR = 0;
constexpr uint16_t kIPConfigBoardPort = 1236;
constexpr uint16_t kIPConfigHostPort = 1237;

struct IPConfigRecord {
  uint8_t command = 0;
  uint8_t method = 0;
  char ip[16] = {};  // NUL-terminated dotted texts
  char netmask[16] = {};
  char gateway[16] = {};
  uint8_t mac[6] = {};
  uint8_t result = 0;
};

// The 59 wire bytes, CRC included.
void EncodeIPConfigRecord(const IPConfigRecord& record, uint8_t out[kIPConfigRecordSize]);

// 0 with the record filled, -1 when the size is not 59 or the CRC does not match. A text
// that fills its whole field is cut to 15 characters, so every text ends in a NUL.
int DecodeIPConfigRecord(const uint8_t* bytes, size_t size, IPConfigRecord* record);

IPConfigRecord MakeDiscoveryRecord();

// Command 1 for the board with this MAC; the texts travel only with the static method,
// each cut to 15 characters.
IPConfigRecord MakeSetAddressRecord(uint8_t method, const char* ip, const char* netmask, const char* gateway,
                                    const uint8_t mac[6]);

}  // namespace Zelk::Pelto
