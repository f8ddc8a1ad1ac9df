/*
 * Keeps a buffer alive while leases on it are open. DeferFreeWhileLeased marks a leased buffer as
 * released and returns true, which leaves the freeing to the EndBufferLease that brings the count
 * to 0.
 */
#include "foundation/buffer_leases.h"

#include <mutex>
#include <unordered_map>

#include "foundation/memory.h"

namespace Zelk {
namespace {

// An entry stays in the table only while its count is above 0.
struct Lease {
  int count = 0;
  bool released = false;  // the library let go of the buffer; the last lease frees it
};

struct LeaseTable {
  std::mutex mutex;
  std::unordered_map<const void*, Lease> leases;
};

LeaseTable& Table() {
  static LeaseTable table;
  return table;
}

}  // namespace

void LeaseBuffer(void* buffer) {
  LeaseTable& table = Table();
  const std::lock_guard<std::mutex> lock(table.mutex);
  // The first lease creates the entry with a count of 0, then raises it to 1.
  ++table.leases[buffer].count;
}

void EndBufferLease(void* buffer) {
  LeaseTable& table = Table();
  bool free_now = false;
  {
    // The lock ends with this block, because std::mutex isn't recursive and MemoryFree runs after
    // it.
    const std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.leases.find(buffer);
    if (found == table.leases.end()) return;
    if (--found->second.count > 0) return;
    free_now = found->second.released;
    table.leases.erase(found);
  }
  // No longer in the table, so MemoryFree frees it for good.
  if (free_now) MemoryFree(buffer);
}

bool BufferLeased(const void* buffer) {
  LeaseTable& table = Table();
  const std::lock_guard<std::mutex> lock(table.mutex);
  return table.leases.count(buffer) != 0;
}

bool DeferFreeWhileLeased(void* buffer) {
  LeaseTable& table = Table();
  const std::lock_guard<std::mutex> lock(table.mutex);
  const auto found = table.leases.find(buffer);
  if (found == table.leases.end()) return false;
  found->second.released = true;
  return true;
}

}  // namespace Zelk
