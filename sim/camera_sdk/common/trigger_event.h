#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sim/camera_sdk/common/camera_sim_api.h"

namespace Zelk::Sim {

// One edge on the trigger line: the board sends one per projected pattern, to every camera listening
// on the rig's channel. A camera takes it when its bit is in the mask; a projection without camera
// triggers carries the mask 0, so listeners still learn what the projector shows and for how long.
//
// Datagram of 20 bytes, little-endian: "ZTRG", u16 camera mask (4 left, 2 right), u16 pattern index,
// u32 exposure (microseconds the pattern is shown), u16 brightness, u16 colour (ProjectorColor bits:
// 1 red, 2 green, 4 blue, 8 white), u32 sequence number (events the board has sent before this one).
struct TriggerEvent {
  uint16_t camera_mask = 0;
  uint16_t pattern_index = 0;
  uint32_t exposure_us = 0;
  uint16_t brightness = 0;
  uint16_t colour = 0;
  uint32_t sequence = 0;
};

constexpr size_t kTriggerEventSize = 20;

ZELK_SIM_API std::array<uint8_t, kTriggerEventSize> EncodeTriggerEvent(const TriggerEvent& event);
// False for a datagram of another size or without the magic.
ZELK_SIM_API bool DecodeTriggerEvent(const uint8_t* data, size_t size, TriggerEvent* event);

}  // namespace Zelk::Sim
