/*
 * Exercises a fixed-size slot allocator whose handles pair a slot number with an id. Free slots
 * behave as a stack: Allocate takes the top one, and Deallocate puts a slot back and advances its
 * id, so older handles to it stop matching. Slots count from 1, and slot 0 is the answer when
 * nothing can be given. Refusals are checked through the captured log and by confirming that the
 * free count and the slot table are unchanged.
 */
#include "foundation/handle_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <set>
#include <vector>

#include "foundation/image_store.h"
#include "support/log_capture.h"

namespace Zelk {
namespace {

// The non-zero payload lets a test tell a slot filled from this record from one that was merely
// zeroed.
struct TestSlot {
  std::int32_t id = 7;  // the system sets every id to 0 whatever the default record says
  int payload = 3;
};
using SmallSystem = HandleSystem<TestSlot, 128>;

// The set drops duplicates, so 128 entries with minimum 1 and maximum 128 can only be the slots 1
// to 128, once each. Free and used positions are both covered.
bool HoldsEverySlotOnce(SmallSystem& system) {
  std::set<std::uint32_t> seen;
  for (std::uint32_t p = 1; p <= 128; ++p) seen.insert(system.SlotAtPosition(p));
  return seen.size() == 128 && *seen.begin() == 1 && *seen.rbegin() == 128;
}

TEST(HandleSystem, NewSystemIsNamedAndFree) {
  SmallSystem unnamed;
  EXPECT_STREQ(unnamed.Name(), "Unnamed HandleSystem");
  EXPECT_TRUE(unnamed.Inited());
  EXPECT_EQ(unnamed.FreeCount(), 128u);
  EXPECT_EQ(unnamed.At(5).id, 0);
  EXPECT_EQ(unnamed.At(5).payload, 3);
  SmallSystem named("DeviceImplSystem");
  EXPECT_STREQ(named.Name(), "DeviceImplSystem");
}

TEST(HandleSystem, HandsOutTopSlotFirstUntilUsedUp) {
  auto system = std::make_unique<ImageSystem>();
  for (std::uint32_t expected = 256; expected >= 1; --expected) {
    const Handle h = system->Allocate();
    ASSERT_EQ(h.slot, expected);
    ASSERT_EQ(h.id, 0);
  }
  LogCapture log;
  const Handle none = system->Allocate();
  EXPECT_EQ(none.slot, 0u);
  EXPECT_EQ(none.id, 0);
  EXPECT_TRUE(log.Contains("warning|Allocate:The system is used up!"));
}

TEST(HandleSystem, ReleasedSlotComesBackFirstWithHigherId) {
  auto system = std::make_unique<ImageSystem>();
  for (int i = 0; i < 57; ++i) system->Allocate();  // slots 256..200 in use
  const Handle old{200, 0};
  ASSERT_TRUE(system->IsValid(old));
  system->Deallocate(old);
  const Handle again = system->Allocate();
  EXPECT_EQ(again.slot, 200u);
  EXPECT_EQ(again.id, 1);
  EXPECT_FALSE(system->IsValid(old));
  LogCapture log;
  const std::uint32_t free_before = system->FreeCount();
  // The stale handle names slot 200 with id 0, while the slot now has id 1. Releasing it must not
  // free the slot under its new holder.
  system->Deallocate(old);
  EXPECT_TRUE(log.Contains("warning|Deallocate:The handle is invalid!"));
  EXPECT_EQ(system->FreeCount(), free_before);
  EXPECT_TRUE(system->IsValid(again));
}

TEST(HandleSystem, LastInFirstOut) {
  SmallSystem system;
  const Handle a = system.Allocate();
  const Handle b = system.Allocate();
  const Handle c = system.Allocate();
  // The slots are a = 128, b = 127 and c = 126. Released as b, a, c, they come back as 126, 128,
  // 127.
  system.Deallocate(b);
  system.Deallocate(a);
  system.Deallocate(c);
  EXPECT_EQ(system.Allocate().slot, c.slot);
  EXPECT_EQ(system.Allocate().slot, a.slot);
  EXPECT_EQ(system.Allocate().slot, b.slot);
}

TEST(HandleSystem, AllocateAtPosition) {
  SmallSystem system;
  const Handle wanted = system.Allocate(3);
  EXPECT_EQ(wanted.slot, 3u);
  EXPECT_EQ(wanted.id, 0);
  // The next slot is 127, not 128: the former top no longer sits at the top, as when it trades
  // places with the slot taken from position 3. Sliding the upper entries down would have given
  // 128.
  EXPECT_EQ(system.Allocate().slot, 127u);
  EXPECT_TRUE(HoldsEverySlotOnce(system));

  LogCapture log;
  // Valid positions run from 1 to the free count. With 126 slots free, 127 is the first one too
  // high.
  for (std::uint32_t position : {0u, system.FreeCount() + 1, 1000u}) {
    const Handle h = system.Allocate(position);
    EXPECT_EQ(h.slot, 0u) << position;
    EXPECT_EQ(h.id, 0) << position;
  }
  EXPECT_EQ(log.Records(), std::vector<std::string>(3, "warning|Allocate:Wanted slot is not valid!"));
}

TEST(HandleSystem, InvalidHandlesAreRefused) {
  SmallSystem system;
  system.Allocate();
  LogCapture log;
  // The first four fail the validity check: slot 0, two slots beyond 128, and a wrong id for the
  // slot in use.
  for (const Handle h : {Handle{0, 0}, Handle{129, 0}, Handle{UINT32_MAX, 0}, Handle{128, 1}, Handle{1, 0}}) {
    system.Deallocate(h);
  }
  // {1, 0} names a free slot: its id matches, but it is not in use.
  const auto records = log.Records();
  EXPECT_EQ(std::count(records.begin(), records.end(), "warning|Deallocate:The handle is invalid!"), 4);
  EXPECT_EQ(std::count(records.begin(), records.end(), "error|Deallocate:Should always find the slot!"), 1);
  EXPECT_EQ(system.FreeCount(), 127u);
  EXPECT_TRUE(HoldsEverySlotOnce(system));
}

TEST(HandleSystem, ResetRestoresTheNewState) {
  SmallSystem system;
  const Handle a = system.Allocate();
  system.At(a.slot).payload = 99;
  system.Deallocate(a);
  // Taking a slot from the middle disturbs the order, and the release above advanced an id, so
  // Reset has order, ids and payload to restore.
  system.Allocate(5);
  system.Reset();
  EXPECT_EQ(system.FreeCount(), 128u);
  EXPECT_EQ(system.At(a.slot).payload, 3);
  const Handle first = system.Allocate();
  EXPECT_EQ(first.slot, 128u);
  EXPECT_EQ(first.id, 0);
  EXPECT_TRUE(HoldsEverySlotOnce(system));
}

TEST(HandleSystem, IdWrapsWithoutOverflow) {
  SmallSystem system;
  Handle h = system.Allocate();
  // The slot and the handle are changed together so that they still match and the release is
  // accepted.
  system.At(h.slot).id = INT32_MAX;
  h.id = INT32_MAX;
  system.Deallocate(h);
  const Handle next = system.Allocate();
  EXPECT_EQ(next.slot, h.slot);
  // Signed overflow is undefined in C++, so the step from the largest id to the smallest has to be
  // made without it.
  EXPECT_EQ(next.id, INT32_MIN);
  EXPECT_FALSE(system.IsValid(h));
}

TEST(HandleSystem, RandomOrderNeverHandsOutASlotTwice) {
  SmallSystem system;
  std::vector<Handle> live;
  std::set<std::uint32_t> in_use;
  // A fixed seed repeats the same sequence on each run, and unsigned arithmetic makes the wrap in
  // the generator well defined.
  unsigned state = 12345;
  for (int step = 0; step < 5000; ++step) {
    state = state * 1103515245u + 12345u;
    // Allocation is chosen about two times in three, so the system drifts towards full; at 128
    // live handles a release is forced, and with none an allocation.
    const bool allocate = live.empty() || ((state >> 16) % 3 != 0 && live.size() < 128);
    if (allocate) {
      const Handle h = system.Allocate();
      ASSERT_TRUE(system.IsValid(h));
      ASSERT_TRUE(in_use.insert(h.slot).second) << "slot handed out twice: " << h.slot;
      live.push_back(h);
    } else {
      const std::size_t i = (state >> 8) % live.size();
      system.Deallocate(live[i]);
      // The slot number must be read before the handle is erased from live, after which index i
      // names another handle or none.
      in_use.erase(live[i].slot);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
    }
    ASSERT_EQ(system.FreeCount(), 128u - live.size());
  }
  EXPECT_TRUE(HoldsEverySlotOnce(system));
}

}  // namespace
}  // namespace Zelk
