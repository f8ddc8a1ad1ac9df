#pragma once

// Copies into planes far larger than the caches, written once and read again only by a later pass:
// stores that bypass the caches spare the read of each destination line before it is overwritten.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Zelk {

// count doubles from `from` to `to`. The stores are fenced before returning, so the copy is seen by
// every thread that synchronises with the caller afterwards.
inline void StreamCopy(double* to, const double* from, std::size_t count) {
#if defined(__SSE2__)
  std::size_t i = 0;
  if (count > 0 && (reinterpret_cast<std::uintptr_t>(to) & 15) != 0) {
    to[0] = from[0];
    i = 1;
  }
  if ((reinterpret_cast<std::uintptr_t>(to + i) & 15) == 0) {
    for (; i + 2 <= count; i += 2) _mm_stream_pd(to + i, _mm_loadu_pd(from + i));
    _mm_sfence();
  }
  for (; i < count; ++i) to[i] = from[i];
#else
  std::memcpy(to, from, count * sizeof(double));
#endif
}

}  // namespace Zelk
