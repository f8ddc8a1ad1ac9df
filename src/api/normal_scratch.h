#pragma once

#include <cstdint>
#include <utility>

#include "foundation/memory.h"

namespace Zelk {

// The work block that ComputeNormalMap borrows from a model slot: grown by the computation when too
// small, never shrunk, released with the slot's resources. Free keeps the size, which the computation
// ignores while the block is null.
struct NormalScratch {
  void* block = nullptr;
  std::int64_t size = 0;

  NormalScratch() = default;
  ~NormalScratch() { Free(); }
  NormalScratch(NormalScratch&& other) noexcept
      : block(std::exchange(other.block, nullptr)), size(std::exchange(other.size, 0)) {}
  NormalScratch& operator=(NormalScratch&& other) noexcept {
    if (this != &other) {
      Free();
      block = std::exchange(other.block, nullptr);
      size = std::exchange(other.size, 0);
    }
    return *this;
  }
  NormalScratch(const NormalScratch&) = delete;
  NormalScratch& operator=(const NormalScratch&) = delete;

  void Free() {
    MemoryFree(block);
    block = nullptr;
  }
};

}  // namespace Zelk
