/*
 * Converts a trigger event to and from its fixed 20-byte datagram. Both functions spell out the
 * same byte offsets, so a field moved in one must move in the other.
 */
#include "sim/camera_sdk/common/trigger_event.h"

#include "sim/camera_sdk/common/little_endian.h"

namespace Zelk::Sim {
namespace {

constexpr uint8_t kMagic[4] = {'Z', 'T', 'R', 'G'};

}  // namespace

std::array<uint8_t, kTriggerEventSize> EncodeTriggerEvent(const TriggerEvent& e) {
  std::array<uint8_t, kTriggerEventSize> out{};
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = kMagic[i];
  PutLittleEndian(&out[4], e.camera_mask, 2);
  PutLittleEndian(&out[6], e.pattern_index, 2);
  PutLittleEndian(&out[8], e.exposure_us, 4);
  PutLittleEndian(&out[12], e.brightness, 2);
  PutLittleEndian(&out[14], e.colour, 2);
  // Lowest byte first: sequence 258 becomes 02 01 00 00.
  PutLittleEndian(&out[16], e.sequence, 4);
  return out;
}

bool DecodeTriggerEvent(const uint8_t* data, size_t size, TriggerEvent* e) {
  // The exact size keeps every read below inside the data. The event is written only after the
  // magic has matched, so a refusal leaves it as it was.
  if (data == nullptr || size != kTriggerEventSize) return false;
  for (int i = 0; i < 4; ++i) {
    if (data[i] != kMagic[i]) return false;
  }
  e->camera_mask = static_cast<uint16_t>(TakeLittleEndian(data + 4, 2));
  e->pattern_index = static_cast<uint16_t>(TakeLittleEndian(data + 6, 2));
  e->exposure_us = TakeLittleEndian(data + 8, 4);
  e->brightness = static_cast<uint16_t>(TakeLittleEndian(data + 12, 2));
  e->colour = static_cast<uint16_t>(TakeLittleEndian(data + 14, 2));
  e->sequence = TakeLittleEndian(data + 16, 4);
  return true;
}

}  // namespace Zelk::Sim
