#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "board/transport/pelto/port_handle.h"
#include "foundation/log.h"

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

// The slots of one older-generation port manager (serial lines or TCP), numbered 1 to Count;
// index 0 is never handed out. A Slot has atomic in_use and generation members.
template <typename Slot, size_t Count>
class PortSlotTable {
 public:
  Slot& operator[](uint32_t index) { return slots_[index]; }

  // The slot a handle names while its generation is current, open or not; null otherwise.
  Slot* Valid(PortHandle handle) {
    const uint32_t index = PortHandleIndex(handle);
    if (index < 1 || index > Count) return nullptr;
    Slot& slot = slots_[index];
    return slot.generation.load() == PortHandleGeneration(handle) ? &slot : nullptr;
  }
  // The slot a handle names while it is also in use.
  Slot* Open(PortHandle handle) {
    Slot* slot = Valid(handle);
    return (slot != nullptr && slot->in_use.load()) ? slot : nullptr;
  }

  // Allocation and release are logged under these names: every record leads with its function's.
  //
  // Marks the highest-numbered free slot in use and returns its handle; 0 when every slot is taken.
  PortHandle Manager_Allocate() {
    uint32_t generation = 0;
    const uint32_t index = TakeTopFreeSlot(&generation);
    ZELK_LOG_INFO("uid:{0}, gid:{1}", index, generation);
    return index == 0 ? 0 : MakePortHandle(index, generation);
  }
  // Frees the slot and advances its generation, so that every handle issued for it dies.
  void Manager_Release(PortHandle handle) {
    Slot* slot = Valid(handle);
    if (slot == nullptr) return;
    {
      SlotTableLock guard(lock_);
      slot->generation.fetch_add(1);
      slot->in_use.store(0);
    }
    ZELK_LOG_INFO("uid:{0}, gid:{1}", PortHandleIndex(handle), PortHandleGeneration(handle));
  }

 private:
  // The highest-numbered free slot's index with its generation, or index 0 when every slot is taken.
  uint32_t TakeTopFreeSlot(uint32_t* generation) {
    SlotTableLock guard(lock_);
    for (uint32_t i = Count; i >= 1; --i) {
      if (!slots_[i].in_use.load()) {
        slots_[i].in_use.store(1);
        *generation = slots_[i].generation.load();
        return i;
      }
    }
    *generation = slots_[0].generation.load();
    return 0;
  }

  Slot slots_[Count + 1];
  std::atomic<int32_t> lock_{0};
};

}  // namespace Zelk::Pelto
