/*
 * Translates between the address configuration record and its fixed wire layout, and builds the
 * two kinds of request. Encoding fills the bytes first and appends the checksum last; decoding
 * checks size and checksum before it touches the caller's record. The functions share no state,
 * and both directions use the same offsets, so a layout change belongs in those constants.
 */
#include "board/transport/pelto/ip_config_record.h"

#include <cstring>

#include "board/transport/pelto/crc16.h"

namespace Zelk::Pelto {
namespace {

// The offsets follow from the field sizes: 2 + 16 = 18, 18 + 16 = 34, 34 + 16 = 50, then 6 bytes
// of MAC end at 56.
constexpr size_t kIpOffset = 2;
constexpr size_t kNetmaskOffset = 18;
constexpr size_t kGatewayOffset = 34;
constexpr size_t kMacOffset = 50;
constexpr size_t kResultOffset = 56;
constexpr size_t kCrcOffset = 57;
constexpr size_t kTextSize = 16;

// Copies at most 15 characters and always terminates.
void CopyText(char (&field)[kTextSize], const char* text) {
  std::memset(field, 0, kTextSize);
  if (text == nullptr) return;
  for (size_t i = 0; i + 1 < kTextSize && text[i] != '\0'; ++i) field[i] = text[i];
}

}  // namespace

void EncodeIPConfigRecord(const IPConfigRecord& record, uint8_t out[kIPConfigRecordSize]) {
  std::memset(out, 0, kIPConfigRecordSize);
  out[0] = record.command;
  out[1] = record.method;
  std::memcpy(out + kIpOffset, record.ip, kTextSize);
  std::memcpy(out + kNetmaskOffset, record.netmask, kTextSize);
  std::memcpy(out + kGatewayOffset, record.gateway, kTextSize);
  std::memcpy(out + kMacOffset, record.mac, sizeof(record.mac));
  out[kResultOffset] = record.result;
  // Computed after the other fields are in place, because it covers bytes 0 to 56. A CRC of 0x1021
  // is stored as 0x21, 0x10.
  const uint16_t crc = CalcCRC16(out, static_cast<int>(kCrcOffset));
  out[kCrcOffset] = static_cast<uint8_t>(crc & 0xFF);
  out[kCrcOffset + 1] = static_cast<uint8_t>(crc >> 8);
}

int DecodeIPConfigRecord(const uint8_t* bytes, size_t size, IPConfigRecord* record) {
  if (bytes == nullptr || record == nullptr || size != kIPConfigRecordSize) return -1;
  const uint16_t stored = static_cast<uint16_t>(bytes[kCrcOffset] | (bytes[kCrcOffset + 1] << 8));
  // Nothing has been written to the record yet, so a rejected datagram leaves it as it was.
  if (CalcCRC16(bytes, static_cast<int>(kCrcOffset)) != stored) return -1;
  record->command = bytes[0];
  record->method = bytes[1];
  std::memcpy(record->ip, bytes + kIpOffset, kTextSize);
  std::memcpy(record->netmask, bytes + kNetmaskOffset, kTextSize);
  std::memcpy(record->gateway, bytes + kGatewayOffset, kTextSize);
  // A board may fill a text field to the brim; the texts are read as C strings later.
  record->ip[kTextSize - 1] = '\0';
  record->netmask[kTextSize - 1] = '\0';
  record->gateway[kTextSize - 1] = '\0';
  std::memcpy(record->mac, bytes + kMacOffset, sizeof(record->mac));
  record->result = bytes[kResultOffset];
  return 0;
}

IPConfigRecord MakeDiscoveryRecord() {
  IPConfigRecord record;
  record.command = kIPConfigDiscovery;
  return record;
}

IPConfigRecord MakeSetAddressRecord(uint8_t method, const char* ip, const char* netmask, const char* gateway,
                                    const uint8_t mac[6]) {
  IPConfigRecord record;
  record.command = kIPConfigSetAddress;
  record.method = method;
  // With another method the three texts stay all zero, whatever the caller passed.
  if (method == kIPConfigMethodStatic) {
    CopyText(record.ip, ip);
    CopyText(record.netmask, netmask);
    CopyText(record.gateway, gateway);
  }
  if (mac != nullptr) std::memcpy(record.mac, mac, sizeof(record.mac));
  record.result = IPConfigResult_ERROR;
  return record;
}

}  // namespace Zelk::Pelto
