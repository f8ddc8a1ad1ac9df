// Decodes arbitrary datagrams as the 59-byte configuration record; a decoded record holds
// terminated texts and encodes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "board/transport/pelto/ip_config_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Zelk::Pelto;
  IPConfigRecord record;
  if (DecodeIPConfigRecord(data, size, &record) != 0) return 0;
  if (strnlen(record.ip, sizeof(record.ip)) == sizeof(record.ip)) std::abort();
  if (strnlen(record.netmask, sizeof(record.netmask)) == sizeof(record.netmask)) std::abort();
  if (strnlen(record.gateway, sizeof(record.gateway)) == sizeof(record.gateway)) std::abort();
  uint8_t again[kIPConfigRecordSize];
  EncodeIPConfigRecord(record, again);
  DecodeIPConfigRecord(again, sizeof(again), &record);
  return 0;
}
