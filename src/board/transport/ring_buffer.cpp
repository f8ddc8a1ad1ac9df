/*
 * Keeps bytes in a ring addressed by masking the counters with size - 1, which works only for a
 * power of two.
 */
#include "board/transport/ring_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Zelk {

RingBuffer* RingBuffer_Malloc(std::uint32_t n) {
  std::uint32_t size = 1;
  if ((n & (n - 1)) == 0 && n != 0) {
    size = n;
  } else {
    // 2^31 is the largest power of two in 32 bits; above it the doubling would wrap to 0 and never
    // end.
    if (n > (1u << 31)) return nullptr;
    while (size < n) size <<= 1;
  }
  auto* ring = new (std::nothrow) RingBuffer;
  if (ring == nullptr) return nullptr;
  ring->buffer = new (std::nothrow) std::uint8_t[size];
  if (ring->buffer == nullptr) {
    delete ring;
    return nullptr;
  }
  ring->size = size;
  return ring;
}

// Unsigned subtraction stays right after a wrap: in 2 and out 4294967294 give 4.
std::uint32_t RingBuffer_Len(const RingBuffer* ring) { return ring->in - ring->out; }

std::uint32_t RingBuffer_Put(RingBuffer* ring, const std::uint8_t* bytes, std::uint32_t count) {
  count = std::min(count, ring->size - RingBuffer_Len(ring));
  const std::uint32_t position = ring->in & (ring->size - 1);
  // In a ring of 8 with in 14 and out 10, putting 4 bytes stores 2 at position 6 and 2 at the
  // start.
  const std::uint32_t first = std::min(count, ring->size - position);
  std::memcpy(ring->buffer + position, bytes, first);
  std::memcpy(ring->buffer, bytes + first, count - first);
  ring->in += count;
  return count;
}

std::uint32_t RingBuffer_Get(RingBuffer* ring, std::uint8_t* destination, std::uint32_t count) {
  count = std::min(count, RingBuffer_Len(ring));
  const std::uint32_t position = ring->out & (ring->size - 1);
  const std::uint32_t first = std::min(count, ring->size - position);
  std::memcpy(destination, ring->buffer + position, first);
  std::memcpy(destination + first, ring->buffer, count - first);
  ring->out += count;
  return count;
}

void RingBuffer_Free(RingBuffer* ring) {
  if (ring == nullptr) return;
  delete[] ring->buffer;
  delete ring;
}

}  // namespace Zelk
