#pragma once

#include "foundation/log.h"

#include <zelk/types.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <utility>

namespace Zelk {

// A fixed table of Capacity slot records handed out by Handle. Free slots sit at positions
// 1..free count of the free list and are handed out from the top, so the slot released last is
// the next one out, with its id one higher. Nothing here allocates after construction.
//
// The table itself does not lock: an owner takes Lock() around every walk, Allocate, Deallocate
// and slot access, since applications reach the same system from several threads at once.
// Slot must start with `std::int32_t id`; its default value is the owner's empty record.
template <typename Slot, std::uint32_t Capacity>
class HandleSystem {
 public:
  static constexpr std::uint32_t kCapacity = Capacity;

  explicit HandleSystem(const char* name = "Unnamed HandleSystem") : name_(name) {
    Reset();
    inited_ = true;
  }

  // Back to the state of a new system: every record empty with id 0, every slot free. What the
  // records pointed to is the owner's to release beforehand.
  void Reset() {
    for (Slot& slot : slots_) {
      slot = Slot{};
      slot.id = 0;
    }
    for (std::uint32_t i = 0; i <= Capacity; ++i) free_list_[i] = i;
    free_count_ = Capacity;
  }

  // Ids go back to 0 and the free list to its first order; what the records point to stays.
  ~HandleSystem() {
    for (Slot& slot : slots_) slot.id = 0;
    for (std::uint32_t i = 0; i <= Capacity; ++i) free_list_[i] = i;
  }

  HandleSystem(const HandleSystem&) = delete;
  HandleSystem& operator=(const HandleSystem&) = delete;

  std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(mutex_); }

  Handle Allocate() {
    if (free_count_ == 0) {
      ZELK_LOG_WARN("The system is used up!");
      return {};
    }
    const std::uint32_t slot = free_list_[free_count_];
    --free_count_;
    return {slot, slots_[slot].id};
  }

  // Hands out the free slot standing at `position` (1..free count) of the free list.
  Handle Allocate(std::uint32_t position) {
    if (position == 0 || position > free_count_) {
      ZELK_LOG_WARN("Wanted slot is not valid!");
      return {};
    }
    std::swap(free_list_[position], free_list_[free_count_]);
    return Allocate();
  }

  void Deallocate(Handle handle) {
    if (!IsValid(handle)) {
      ZELK_LOG_WARN("The handle is invalid!");
      return;
    }
    const std::uint32_t p = free_count_ + 1;
    bool found = false;
    if (p <= Capacity) {
      for (std::uint32_t q = p; q <= Capacity; ++q) {
        if (free_list_[q] == handle.slot) {
          std::swap(free_list_[p], free_list_[q]);
          found = true;
          break;
        }
      }
    }
    if (!found) {
      ZELK_LOG_ERROR("Should always find the slot!");
      return;
    }
    free_count_ = p;
    // Ids wrap as 32-bit numbers; going through unsigned keeps the step defined at INT32_MAX.
    Slot& record = slots_[handle.slot];
    record.id = static_cast<std::int32_t>(static_cast<std::uint32_t>(record.id) + 1u);
  }

  bool IsValid(Handle handle) const {
    return handle.slot >= 1 && handle.slot <= Capacity && slots_[handle.slot].id == handle.id;
  }

  // The record of slot index 1..Capacity; index 0 is the never-issued record.
  Slot& At(std::uint32_t slot) { return slots_[slot]; }
  const Slot& At(std::uint32_t slot) const { return slots_[slot]; }

  std::uint32_t FreeCount() const { return free_count_; }
  // The slot number standing at free-list position 1..Capacity.
  std::uint32_t SlotAtPosition(std::uint32_t position) const { return free_list_[position]; }
  const char* Name() const { return name_; }
  bool Inited() const { return inited_; }

 private:
  const char* name_;
  bool inited_ = false;
  std::uint32_t free_count_ = 0;
  std::array<std::uint32_t, Capacity + 1> free_list_{};
  std::array<Slot, Capacity + 1> slots_{};
  std::mutex mutex_;
};

}  // namespace Zelk
