#pragma once

#include <cstdint>

namespace Zelk {

// Received bytes waiting to be read, in a power-of-two ring whose counters run freely and wrap.
struct RingBuffer {
  std::uint8_t* buffer = nullptr;
  std::uint32_t size = 0;
  std::uint32_t in = 0;   // bytes ever written
  std::uint32_t out = 0;  // bytes ever read
};

// A ring of n bytes rounded up to a power of two (0 gives 1); null above 2^31 or out of memory.
RingBuffer* RingBuffer_Malloc(std::uint32_t n);
// Stores what fits and drops the rest; the count stored.
std::uint32_t RingBuffer_Put(RingBuffer* ring, const std::uint8_t* bytes, std::uint32_t count);
// Takes up to count bytes; the count taken.
std::uint32_t RingBuffer_Get(RingBuffer* ring, std::uint8_t* destination, std::uint32_t count);
// Bytes held.
std::uint32_t RingBuffer_Len(const RingBuffer* ring);
void RingBuffer_Free(RingBuffer* ring);

}  // namespace Zelk
