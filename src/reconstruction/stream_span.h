#pragma once

// Spans copied out of the first-level cache into planes that this capture does not read again:
// streaming stores do not fetch each destination line before overwriting it, and they leave the
// caches to the data still in use. The caller fences (_mm_sfence) before other threads may read.

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Zelk {

// `count` doubles; a plane whose start is not 16-byte aligned gets its first one by a plain store.
inline void StreamDoubles(const double* from, int count, double* to) {
  int i = 0;
#if defined(__SSE2__)
  if (count > 0 && (reinterpret_cast<std::uintptr_t>(to) & 15) != 0) {
    to[0] = from[0];
    i = 1;
  }
  for (; i + 2 <= count; i += 2) _mm_stream_pd(to + i, _mm_loadu_pd(from + i));
#endif
  for (; i < count; ++i) to[i] = from[i];
}

// `count` bytes; those before the first 16-byte boundary of `to` and after the last whole 16
// are plain stores.
inline void StreamBytes(const std::uint8_t* from, int count, std::uint8_t* to) {
  int i = 0;
#if defined(__SSE2__)
  while (i < count && (reinterpret_cast<std::uintptr_t>(to + i) & 15) != 0) {
    to[i] = from[i];
    ++i;
  }
  for (; i + 16 <= count; i += 16)
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
#endif
  for (; i < count; ++i) to[i] = from[i];
}

// Makes the streamed stores of this thread visible before it reaches a barrier.
inline void StreamFence() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

}  // namespace Zelk
