/*
 * Checks the ring buffer's rounded-up size, its byte order across the wrap and its 32-bit
 * counters.
 */
#include "board/transport/ring_buffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace Zelk {
namespace {

TEST(RingBuffer, SizesRoundUpToPowersOfTwo) {
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases = {{100, 128}, {128, 128}, {0, 1}, {1, 1}, {3, 4}};
  for (const auto& [requested, size] : cases) {
    RingBuffer* ring = RingBuffer_Malloc(requested);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->size, size) << requested;
    RingBuffer_Free(ring);
  }
  // The largest power of two in 32 bits is 2^31, so one more cannot be rounded up.
  EXPECT_EQ(RingBuffer_Malloc((1u << 31) + 1), nullptr);
}

TEST(RingBuffer, KeepsOrderAcrossWrapAndCounterOverflow) {
  RingBuffer* ring = RingBuffer_Malloc(100);
  std::vector<std::uint8_t> bytes(200);
  std::iota(bytes.begin(), bytes.end(), 0);
  // Only 128 of the 200 bytes fit. Taking 100 leaves 28, and the next 72 bring the ring to 100 and
  // wrap round its end.
  EXPECT_EQ(RingBuffer_Put(ring, bytes.data(), 200), 128u);
  std::vector<std::uint8_t> out(200);
  EXPECT_EQ(RingBuffer_Get(ring, out.data(), 100), 100u);
  EXPECT_EQ(RingBuffer_Put(ring, bytes.data() + 128, 72), 72u);
  EXPECT_EQ(RingBuffer_Get(ring, out.data() + 100, 200), 100u);
  EXPECT_EQ(out, bytes);
  // Counters near the top of their range wrap without losing bytes.
  ring->in = ring->out = 0xFFFFFFF0u;
  // Adding 40 to 0xFFFFFFF0 overflows to 0x18, yet in minus out still gives 40.
  EXPECT_EQ(RingBuffer_Put(ring, bytes.data(), 40), 40u);
  EXPECT_EQ(RingBuffer_Len(ring), 40u);
  std::vector<std::uint8_t> wrapped(40);
  EXPECT_EQ(RingBuffer_Get(ring, wrapped.data(), 40), 40u);
  EXPECT_TRUE(std::equal(wrapped.begin(), wrapped.end(), bytes.begin()));
  RingBuffer_Free(ring);
}

}  // namespace
}  // namespace Zelk
