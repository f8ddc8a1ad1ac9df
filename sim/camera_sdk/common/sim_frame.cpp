/*
 * Writes a frame's pattern index and counters into the image bytes themselves and reads them back,
 * turning -1 into 0xFFFF and back again.
 */
#include "sim/camera_sdk/common/sim_frame.h"

#include <cstring>

#include "sim/camera_sdk/common/little_endian.h"

namespace Zelk::Sim {
namespace {

constexpr uint16_t kNoPattern = 0xFFFF;

}  // namespace

void WriteFrameStamp(const FrameStamp& stamp, uint8_t* data, size_t size) {
  const uint16_t pattern = stamp.pattern_index < 0 ? kNoPattern : static_cast<uint16_t>(stamp.pattern_index);
  // The fill comes first because the head then overwrites the start: pattern 258 (0x0102) fills
  // with 0x02 and begins with the bytes 02 01.
  std::memset(data, pattern & 0xFF, size);
  uint8_t head[kFrameStampSize];
  PutLittleEndian(head, pattern, 2);
  PutLittleEndian(head + 2, stamp.frame_counter, 4);
  PutLittleEndian(head + 6, stamp.trigger_sequence, 4);
  // A buffer under ten bytes gets a cut stamp, which ReadFrameStamp refuses.
  std::memcpy(data, head, size < kFrameStampSize ? size : kFrameStampSize);
}

bool ReadFrameStamp(const uint8_t* data, size_t size, FrameStamp* stamp) {
  if (data == nullptr || size < kFrameStampSize) return false;
  const uint32_t pattern = TakeLittleEndian(data, 2);
  stamp->pattern_index = pattern == kNoPattern ? -1 : static_cast<int>(pattern);
  stamp->frame_counter = TakeLittleEndian(data + 2, 4);
  stamp->trigger_sequence = TakeLittleEndian(data + 6, 4);
  return true;
}

}  // namespace Zelk::Sim
