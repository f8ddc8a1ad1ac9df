/*
 * Routes allocation through three replaceable function pointers and counts the calls that succeed.
 * Hooks and counters sit in one static object as separate atomics without a mutex, so values read
 * together may straddle a call running on another thread. Freeing first checks whether a lease
 * still holds the buffer.
 */
#include "foundation/memory.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "foundation/buffer_leases.h"

namespace Zelk {
namespace {

struct Hooks {
  std::atomic<AllocatorFn> allocator{&std::malloc};
  std::atomic<ReleaserFn> releaser{&std::free};
  std::atomic<ReallocatorFn> reallocator{&std::realloc};
  std::atomic<std::uint64_t> bytes_malloced{0};
  std::atomic<std::uint64_t> count_malloced{0};
  std::atomic<std::uint64_t> count_freed{0};
  std::atomic<std::uint64_t> bytes_realloced{0};
  std::atomic<std::uint64_t> count_realloced{0};
};

// Built on first use, so static initialisers elsewhere that allocate find the hooks in place.
Hooks& TheHooks() {
  static Hooks hooks;
  return hooks;
}

}  // namespace

void* MemoryAlloc(std::size_t bytes) {
  Hooks& h = TheHooks();
  void* p = h.allocator.load()(bytes);
  if (p != nullptr) {
    h.bytes_malloced += bytes;
    ++h.count_malloced;
  }
  return p;
}

void MemoryFree(void* pointer) {
  if (pointer == nullptr) return;
  // A deferred buffer leaves here without reaching the releaser or count_freed.
  if (DeferFreeWhileLeased(pointer)) return;
  Hooks& h = TheHooks();
  h.releaser.load()(pointer);
  ++h.count_freed;
}

void* MemoryRealloc(void* pointer, std::size_t bytes) {
  Hooks& h = TheHooks();
  void* p = h.reallocator.load()(pointer, bytes);
  if (p != nullptr) {
    // Adds the full new size, not the growth: going from 100 to 150 bytes adds 150.
    h.bytes_realloced += bytes;
    ++h.count_realloced;
  }
  return p;
}

// Blocks from the old allocator will reach the new releaser, so switch before the first allocation
// or keep the two compatible.
void MemorySetAllocator(AllocatorFn allocator, ReleaserFn releaser, ReallocatorFn reallocator) {
  Hooks& h = TheHooks();
  if (allocator != nullptr) h.allocator = allocator;
  if (releaser != nullptr) h.releaser = releaser;
  if (reallocator != nullptr) h.reallocator = reallocator;
  h.bytes_malloced = 0;
  h.count_malloced = 0;
  h.count_freed = 0;
  h.bytes_realloced = 0;
  h.count_realloced = 0;
}

MemoryStatistics MemoryGetStatistics() {
  Hooks& h = TheHooks();
  return {h.bytes_malloced.load(), h.count_malloced.load(), h.count_freed.load(), h.bytes_realloced.load(),
          h.count_realloced.load()};
}

void MemoryPrintStatistics() {
  const MemoryStatistics s = MemoryGetStatistics();
  fmt::print(
      "Memory: \n --bytes_malloced:{0}\n --count_malloced:{1}\n --count_freed:{2}\n --bytes_realloced:{3}\n "
      "--count_realloced:{4}\n",
      s.bytes_malloced, s.count_malloced, s.count_freed, s.bytes_realloced, s.count_realloced);
  std::fflush(stdout);
}

}  // namespace Zelk
