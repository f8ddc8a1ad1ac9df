#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>

#include "sim/camera_sdk/common/camera_sim_api.h"
#include "sim/camera_sdk/common/sim_status.h"

namespace Zelk::Sim {

// A camera's user memory: `size` bytes from address 0, zero until written. Kept in pages, so a
// camera may have memory at 0x400000 without holding four megabytes.
class ZELK_SIM_API UserMemory {
 public:
  explicit UserMemory(uint64_t size = 0) : size_(size) {}

  uint64_t size() const { return size_; }
  // InvalidArgument for a null buffer with a length, or a range beyond the memory.
  SimStatus Read(uint64_t address, void* out, size_t length) const;
  SimStatus Write(uint64_t address, const void* data, size_t length);

 private:
  static constexpr size_t kPage = 4096;
  bool InRange(uint64_t address, size_t length) const;

  uint64_t size_;
  std::map<uint64_t, std::array<uint8_t, kPage>> pages_;
};

}  // namespace Zelk::Sim
