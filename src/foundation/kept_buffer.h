#pragma once

#include <zelk/types.h>

namespace Zelk {

// Takes a slot for a new value; the caller holds the system's lock.
//
// With `want_kept`, the first free slot whose record `matches` (same type and size, with a buffer
// the slot owns) is taken and *reused is set: its buffer serves the new value without allocating.
// Otherwise the top free slot is taken, and a buffer that slot still keeps from an earlier value
// is returned through `drop_kept`: the new value gets its own buffer, and nothing else would ever
// free the old one.
template <typename System, typename Matches, typename DropKept>
Handle TakeSlot(System& system, bool want_kept, Matches matches, DropKept drop_kept, bool* reused) {
  *reused = false;
  if (want_kept) {
    for (std::uint32_t position = 1; position <= system.FreeCount(); ++position) {
      if (matches(system.At(system.SlotAtPosition(position)))) {
        *reused = true;
        return system.Allocate(position);
      }
    }
  }
  const Handle handle = system.Allocate();
  if (system.IsValid(handle)) drop_kept(system.At(handle.slot));
  return handle;
}

}  // namespace Zelk
