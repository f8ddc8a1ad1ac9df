#pragma once

#include <cstdint>

namespace Zelk::Pelto {

// Handle of both older-generation port managers: slot index in the low 32 bits, the slot's
// generation at allocation in the high 32 bits. 0 is never valid; a release advances the
// generation so that every earlier handle of the slot stops matching.
using PortHandle = uint64_t;

constexpr PortHandle MakePortHandle(uint32_t index, uint32_t generation) {
  return (static_cast<uint64_t>(generation) << 32) | index;
}
constexpr uint32_t PortHandleIndex(PortHandle handle) { return static_cast<uint32_t>(handle & 0xFFFFFFFFu); }
constexpr uint32_t PortHandleGeneration(PortHandle handle) { return static_cast<uint32_t>(handle >> 32); }

}  // namespace Zelk::Pelto
