#include "reconstruction/parallel_for.h"

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace Zelk {
namespace {

struct Shared {
  ParallelWork work;
  void* user_data;
  std::int64_t count;
  int threads;
  std::unique_ptr<std::atomic<std::int64_t>[]> next;  // next item of each thread's own series
};

// The thread whose series is furthest behind, so a steal takes the lowest item still open.
int Slowest(const Shared& s) {
  int slowest = 0;
  std::int64_t lowest = s.next[0].load(std::memory_order_relaxed);
  for (int t = 1; t < s.threads; ++t) {
    const std::int64_t v = s.next[t].load(std::memory_order_relaxed);
    if (v < lowest) {
      lowest = v;
      slowest = t;
    }
  }
  return slowest;
}

void Worker(Shared* s, int thread) {
  // Each item number is handed out by exactly one fetch_add on its series' counter.
  for (;;) {
    const std::int64_t item = s->next[thread].fetch_add(s->threads);
    if (item >= s->count) break;
    s->work(item, thread, s->user_data);
  }
  for (;;) {
    const std::int64_t item = s->next[Slowest(*s)].fetch_add(s->threads);
    if (item < 0 || item >= s->count) break;
    s->work(item, thread, s->user_data);
  }
}

}  // namespace

void ParallelFor(int thread_count, ParallelWork work, void* user_data, std::int64_t item_count) {
  if (work == nullptr || item_count <= 0) return;
  if (thread_count < 2) {
    for (std::int64_t i = 0; i < item_count; ++i) work(i, 0, user_data);
    return;
  }
  Shared s{work, user_data, item_count, thread_count,
           std::make_unique<std::atomic<std::int64_t>[]>(static_cast<std::size_t>(thread_count))};
  for (int t = 0; t < thread_count; ++t) s.next[t].store(t);
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(thread_count));
  int started = 0;
  try {
    for (; started < thread_count; ++started) threads.emplace_back(Worker, &s, started);
  } catch (const std::system_error&) {
    // A thread that could not start leaves its series to stealing; the caller joins in as
    // that thread so that every item still runs.
    Worker(&s, started);
  }
  for (std::thread& t : threads) t.join();
}

}  // namespace Zelk
