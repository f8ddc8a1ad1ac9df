#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Zelk::Pelto {

// The spin lock of an older-generation port table, held only while a slot changes hands.
class SlotTableLock {
 public:
  explicit SlotTableLock(std::atomic<int32_t>& word) : word_(word) {
    while (word_.exchange(1) != 0) {
    }
  }
  ~SlotTableLock() { word_.store(0); }
  SlotTableLock(const SlotTableLock&) = delete;
  SlotTableLock& operator=(const SlotTableLock&) = delete;

 private:
  std::atomic<int32_t>& word_;
};

// Marks the highest-numbered free slot in use (index 0 is never handed out) and returns its
// index with its generation, or index 0 when every slot is taken.
template <typename Slot, size_t Count>
uint32_t TakeTopFreeSlot(Slot (&slots)[Count], std::atomic<int32_t>& lock, uint32_t* generation) {
  SlotTableLock guard(lock);
  for (uint32_t i = Count - 1; i >= 1; --i) {
    if (!slots[i].in_use.load()) {
      slots[i].in_use.store(1);
      *generation = slots[i].generation.load();
      return i;
    }
  }
  *generation = slots[0].generation.load();
  return 0;
}

// Frees the slot and advances its generation, so that every handle issued for it dies.
template <typename Slot>
void ReleaseSlot(Slot& slot, std::atomic<int32_t>& lock) {
  SlotTableLock guard(lock);
  slot.generation.fetch_add(1);
  slot.in_use.store(0);
}

}  // namespace Zelk::Pelto
