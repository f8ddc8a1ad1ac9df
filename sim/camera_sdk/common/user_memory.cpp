/*
 * Reads and writes a sparse byte memory by splitting each range at page borders. Only written
 * pages are stored, keyed by their start address, and the range is checked before the first byte
 * moves, so a refused call changes nothing.
 */
#include "sim/camera_sdk/common/user_memory.h"

#include <algorithm>
#include <cstring>

namespace Zelk::Sim {

bool UserMemory::InRange(uint64_t address, size_t length) const {
  // Comparing with the remaining space avoids the sum of address and length, which could wrap
  // around near the top of 64 bits.
  return address <= size_ && length <= size_ - address;
}

SimStatus UserMemory::Read(uint64_t address, void* out, size_t length) const {
  if ((out == nullptr && length > 0) || !InRange(address, length)) return SimStatus::InvalidArgument;
  auto* bytes = static_cast<uint8_t*>(out);
  size_t done = 0;
  while (done < length) {
    const uint64_t at = address + done;
    const size_t offset = static_cast<size_t>(at % kPage);
    // For address 4090 and length 10 the first round takes 6 bytes from page 0, the second 4 bytes
    // from page 4096.
    const size_t n = std::min(length - done, kPage - offset);
    const auto page = pages_.find(at - offset);
    if (page == pages_.end()) {
      std::memset(bytes + done, 0, n);
    } else {
      std::memcpy(bytes + done, page->second.data() + offset, n);
    }
    done += n;
  }
  return SimStatus::Ok;
}

SimStatus UserMemory::Write(uint64_t address, const void* data, size_t length) {
  if ((data == nullptr && length > 0) || !InRange(address, length)) return SimStatus::InvalidArgument;
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < length) {
    const uint64_t at = address + done;
    const size_t offset = static_cast<size_t>(at % kPage);
    const size_t n = std::min(length - done, kPage - offset);
    auto page = pages_.find(at - offset);
    // The new page starts zeroed, so the bytes around the written ones still read as 0.
    if (page == pages_.end()) page = pages_.emplace(at - offset, std::array<uint8_t, kPage>{}).first;
    std::memcpy(page->second.data() + offset, bytes + done, n);
    done += n;
  }
  return SimStatus::Ok;
}

}  // namespace Zelk::Sim
