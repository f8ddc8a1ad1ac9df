#pragma once

#include <cstdint>

namespace Zelk {

// Work on item `index` by worker `thread` (0 ... thread_count - 1).
using ParallelWork = void (*)(std::int64_t index, int thread, void* user_data);

// Runs `work` once for every item 0 ... item_count - 1. With fewer than 2 threads the items run
// in order on the caller. Otherwise `thread_count` threads start (the caller only waits):
// thread t takes t, t + T, t + 2T ... and, once its own items are gone, steals the next item of
// the thread that is furthest behind, so uneven items still keep every thread busy.
void ParallelFor(int thread_count, ParallelWork work, void* user_data, std::int64_t item_count);

}  // namespace Zelk
