/*
 * Checks that ParallelFor calls a function once per index, hands it a valid thread number and
 * keeps index order with one thread. Note tallies its calls in a Record reached through the user
 * pointer.
 */
#include "reconstruction/parallel_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace Zelk {
namespace {

// The counters are atomic because Note may run on several threads at once. The caller's id is
// taken at construction, so build the Record on the thread that calls ParallelFor.
struct Record {
  std::vector<std::atomic<int>> runs;
  std::vector<std::atomic<int>> thread_of;
  std::atomic<int> bad_thread{0};
  int threads;
  std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> on_caller{0};
  explicit Record(std::size_t n, int t) : runs(n), thread_of(n), threads(t) {}
};

void Note(std::int64_t i, int thread, void* user) {
  Record& r = *static_cast<Record*>(user);
  r.runs[static_cast<std::size_t>(i)].fetch_add(1);
  // A request for 0 threads counts as one, leaving thread number 0 valid.
  if (thread < 0 || thread >= std::max(1, r.threads)) r.bad_thread.fetch_add(1);
  if (std::this_thread::get_id() == r.caller) r.on_caller.fetch_add(1);
}

TEST(ParallelFor, EveryItemRunsOnce) {
  for (int threads : {0, 1, 2, 3, 8}) {
    for (int items : {0, 1, 5, 1000}) {
      Record r(static_cast<std::size_t>(items), threads);
      ParallelFor(threads, &Note, &r, items);
      for (int i = 0; i < items; ++i) ASSERT_EQ(r.runs[i].load(), 1) << threads << " threads, item " << i;
      EXPECT_EQ(r.bad_thread.load(), 0);
      // One thread runs on the caller; more start their own and the caller only waits.
      EXPECT_EQ(r.on_caller.load(), threads < 2 ? items : 0) << threads;
    }
  }
}

TEST(ParallelFor, OneThreadKeepsTheOrder) {
  std::vector<std::int64_t> order;
  // Plain push_back needs no lock here, since a single thread runs the items.
  ParallelFor(
      1, [](std::int64_t i, int, void* u) { static_cast<std::vector<std::int64_t>*>(u)->push_back(i); }, &order, 4);
  EXPECT_EQ(order, (std::vector<std::int64_t>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace Zelk
