// Decodes arbitrary datagrams as the 59-byte configuration record; a decoded record holds
// terminated texts and encodes again. The first 57 bytes of an input of at least that size get a
// matching CRC, so that the decoder behind the check is reached; shorter inputs go in as they are.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "board/transport/pelto/crc16.h"
#include "board/transport/pelto/ip_config_record.h"
#include "quiet_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Zelk::Pelto;
  IPConfigRecord record;
  uint8_t datagram[kIPConfigRecordSize];
  const uint8_t* bytes = data;
  if (size >= kIPConfigRecordSize - 2) {
    std::memcpy(datagram, data, kIPConfigRecordSize - 2);
    const uint16_t crc = CalcCRC16(datagram, kIPConfigRecordSize - 2);
    datagram[kIPConfigRecordSize - 2] = static_cast<uint8_t>(crc);
    datagram[kIPConfigRecordSize - 1] = static_cast<uint8_t>(crc >> 8);
    bytes = datagram;
    size = kIPConfigRecordSize;
  }
  if (DecodeIPConfigRecord(bytes, size, &record) != 0) return 0;
  if (strnlen(record.ip, sizeof(record.ip)) == sizeof(record.ip)) std::abort();
  if (strnlen(record.netmask, sizeof(record.netmask)) == sizeof(record.netmask)) std::abort();
  if (strnlen(record.gateway, sizeof(record.gateway)) == sizeof(record.gateway)) std::abort();
  uint8_t again[kIPConfigRecordSize];
  EncodeIPConfigRecord(record, again);
  if (DecodeIPConfigRecord(again, sizeof(again), &record) != 0) std::abort();
  return 0;
}
