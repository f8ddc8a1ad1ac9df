#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Zelk {

// Worker threads sharing one first-in-first-out queue of tasks. Tasks run without any pool lock
// held, so a task may queue further tasks with StartTask (but must not call WaitAll or Stop).
// StartTask and WaitAll may be called from any thread; Stop, Resize and destruction from one
// thread at a time, never from a worker. Tasks must not throw.
class ThreadPool {
 public:
  using Task = std::function<void()>;

  ThreadPool();
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void StartTask(const Task& task);
  // Returns once the queue is empty and no worker runs a task: every task queued before the
  // call, and every task those queued meanwhile, has finished.
  void WaitAll();
  // Joins the workers (each finishes its running task first) and drops the tasks still queued.
  void Stop();
  // Restarts with n workers; n <= 0 or the current number does nothing.
  void Resize(int n);

  std::size_t WorkerCount();

 private:
  struct Worker {
    std::thread thread;
    Task current;  // the task being run, empty while idle
  };

  void StartWorkers(int n);
  void WorkerLoop(Worker* worker);

  bool stop_ = false;
  std::int32_t active_ = 0;  // workers between taking a task and coming back for the next
  std::deque<Task> pending_;
  std::mutex mutex_;
  std::condition_variable wake_;  // a task was queued, or stop was set
  std::condition_variable idle_;  // a worker came back with the queue empty
  std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace Zelk
