#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "foundation/thread_pool.h"
#include "support/log_capture.h"

namespace Zelk {
namespace {

// Lets a test hold tasks inside their workers until it opens the gate.
class Gate {
 public:
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void WaitForWaiters(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ >= n; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

// Runs `wait` on another thread and gives up on a hang instead of blocking the whole run.
void ExpectReturns(const std::function<void()>& wait) {
  std::packaged_task<void()> task(wait);
  std::future<void> done = task.get_future();
  std::thread(std::move(task)).detach();
  if (done.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    ADD_FAILURE() << "deadlock";
    std::_Exit(1);
  }
}

TEST(ThreadPool, FifthTaskWaitsInTheQueueAndWaitAllSeesItRun) {
  ThreadPool pool;
  EXPECT_EQ(pool.WorkerCount(), 4u);
  Gate gate;
  std::atomic<int> finished{0};
  for (int i = 0; i < 4; ++i) {
    pool.StartTask([&] {
      gate.Wait();
      ++finished;
    });
  }
  gate.WaitForWaiters(4);
  LogCapture log;
  pool.StartTask([&] { ++finished; });
  EXPECT_EQ(log.Records(),
            std::vector<std::string>{"warning|StartTask:[ThreadPool:size=4]: task will be pass to pending "
                                     "queue of task! currentActiveThreadNum:4"});
  gate.Open();
  pool.WaitAll();
  EXPECT_EQ(finished.load(), 5);
}

TEST(ThreadPool, WaitAllLetsRunningTasksQueueMore) {
  ThreadPool pool;
  Gate entered_wait;
  std::atomic<int> ran{0};
  // The task queues more work only after the caller is inside WaitAll.
  pool.StartTask([&] {
    entered_wait.Wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int i = 0; i < 8; ++i) {
      pool.StartTask([&] {
        pool.StartTask([&] { ++ran; });
        ++ran;
      });
    }
    ++ran;
  });
  entered_wait.WaitForWaiters(1);
  ExpectReturns([&] {
    entered_wait.Open();
    pool.WaitAll();
  });
  EXPECT_EQ(ran.load(), 17);
}

TEST(ThreadPool, StopDropsQueuedTasksAfterRunningOnesFinish) {
  auto pool = std::make_unique<ThreadPool>();
  Gate gate;
  std::atomic<int> running_finished{0}, queued_ran{0};
  for (int i = 0; i < 4; ++i) {
    pool->StartTask([&] {
      gate.Wait();
      ++running_finished;
    });
  }
  gate.WaitForWaiters(4);
  for (int i = 0; i < 3; ++i) pool->StartTask([&] { ++queued_ran; });
  std::thread stopper([&] { pool->Stop(); });
  // Stop takes the workers out of the pool in the same step that sets the stop flag.
  while (pool->WorkerCount() != 0) std::this_thread::yield();
  gate.Open();
  stopper.join();
  EXPECT_EQ(running_finished.load(), 4);
  EXPECT_EQ(queued_ran.load(), 0);
  pool->WaitAll();  // nothing left to wait for
  pool.reset();
  EXPECT_EQ(queued_ran.load(), 0);
}

TEST(ThreadPool, ResizeRestartsOnlyForANewCount) {
  ThreadPool pool;
  pool.Resize(4);
  pool.Resize(0);
  pool.Resize(-3);
  EXPECT_EQ(pool.WorkerCount(), 4u);
  pool.Resize(2);
  EXPECT_EQ(pool.WorkerCount(), 2u);
  std::atomic<int> ran{0};
  for (int i = 0; i < 20; ++i) pool.StartTask([&] { ++ran; });
  pool.WaitAll();
  EXPECT_EQ(ran.load(), 20);
}

}  // namespace
}  // namespace Zelk
