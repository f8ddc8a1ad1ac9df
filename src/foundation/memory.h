#pragma once

#include <cstddef>
#include <cstdint>

namespace Zelk {

using AllocatorFn = void* (*)(std::size_t);
using ReleaserFn = void (*)(void*);
using ReallocatorFn = void* (*)(void*, std::size_t);

struct MemoryStatistics {
  std::uint64_t bytes_malloced;
  std::uint64_t count_malloced;
  std::uint64_t count_freed;
  std::uint64_t bytes_realloced;
  std::uint64_t count_realloced;
};

// The counting allocation hooks behind every value-type buffer and the engine's large work blocks.
void* MemoryAlloc(std::size_t bytes);
// A buffer that a DataLease still holds is freed when its last lease ends instead.
void MemoryFree(void* pointer);
void* MemoryRealloc(void* pointer, std::size_t bytes);
// Replaces each hook given non-null, then zeroes the counters.
void MemorySetAllocator(AllocatorFn allocator, ReleaserFn releaser, ReallocatorFn reallocator);
void MemoryPrintStatistics();
MemoryStatistics MemoryGetStatistics();

}  // namespace Zelk
