#include "foundation/thread_pool.h"

#include "foundation/log.h"

namespace Zelk {
namespace {

constexpr int kDefaultWorkers = 4;

}  // namespace

ThreadPool::ThreadPool() { StartWorkers(kDefaultWorkers); }

ThreadPool::~ThreadPool() { Stop(); }

void ThreadPool::StartWorkers(int n) {
  // A worker keeps a pointer to its own record, never an index into the list, which changes.
  std::lock_guard<std::mutex> lock(mutex_);
  for (int i = 0; i < n; ++i) {
    workers_.push_back(std::make_unique<Worker>());
    Worker* worker = workers_.back().get();
    worker->thread = std::thread(&ThreadPool::WorkerLoop, this, worker);
  }
}

void ThreadPool::WorkerLoop(Worker* worker) {
  // Only a worker coming back from a task lowers the count: a worker that has just started must
  // not cancel the count of another that already took a task.
  bool back_from_task = false;
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (back_from_task) --active_;
    if ((pending_.empty() || stop_) && active_ == 0) idle_.notify_all();
    wake_.wait(lock, [this] { return stop_ || !pending_.empty(); });
    if (stop_) return;
    ++active_;
    worker->current = std::move(pending_.front());
    pending_.pop_front();
    lock.unlock();

    worker->current();
    worker->current = nullptr;
    back_from_task = true;
  }
}

void ThreadPool::StartTask(const Task& task) {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_.push_back(task);
  if (static_cast<std::size_t>(active_) == workers_.size()) {
    ZELK_LOG_WARN("[ThreadPool:size={}]: task will be pass to pending queue of task! currentActiveThreadNum:{}", active_,
                  active_);
  }
  wake_.notify_one();
}

void ThreadPool::WaitAll() {
  // Waiting on a condition releases the pool mutex, so a running task can still queue more
  // work; those tasks are waited for as well.
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return (pending_.empty() || stop_) && active_ == 0; });
}

void ThreadPool::Stop() {
  std::vector<std::unique_ptr<Worker>> stopping;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    wake_.notify_all();
    stopping.swap(workers_);
  }
  for (auto& worker : stopping) worker->thread.join();
  std::deque<Task> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(pending_);
    idle_.notify_all();
  }
}

void ThreadPool::Resize(int n) {
  if (n <= 0 || static_cast<std::size_t>(n) == WorkerCount()) return;
  Stop();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = false;
  }
  StartWorkers(n);
}

std::size_t ThreadPool::WorkerCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return workers_.size();
}

}  // namespace Zelk
