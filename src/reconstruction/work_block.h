#pragma once

#include <cstddef>
#include <utility>

#include "foundation/memory.h"

namespace Zelk {

// One large engine allocation taken from the counting hooks, returned when the owner goes.
// Blocks are kept between captures and replaced only when their size must change.
class WorkBlock {
 public:
  WorkBlock() = default;
  ~WorkBlock() { Release(); }
  WorkBlock(const WorkBlock&) = delete;
  WorkBlock& operator=(const WorkBlock&) = delete;
  WorkBlock(WorkBlock&& other) noexcept { Swap(other); }
  WorkBlock& operator=(WorkBlock&& other) noexcept {
    Swap(other);
    return *this;
  }

  // Replaces the block by a new one of `bytes`; false leaves the owner without a block.
  bool Allocate(std::size_t bytes) {
    Release();
    data_ = static_cast<unsigned char*>(MemoryAlloc(bytes == 0 ? 1 : bytes));
    if (data_ == nullptr) return false;
    size_ = bytes;
    return true;
  }
  void Release() {
    MemoryFree(data_);
    data_ = nullptr;
    size_ = 0;
  }
  void Swap(WorkBlock& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
  }

  unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return data_ == nullptr; }

 private:
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace Zelk
