/*
 * Passes frames from a pushing thread to a polling one through a bounded queue under one mutex.
 */
#include "sim/camera_sdk/common/frame_queue.h"

#include <chrono>

namespace Zelk::Sim {

void FrameQueue::Push(SimFrame&& frame) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A full queue rejects the new frame and keeps the older ones.
    if (frames_.size() >= capacity_) {
      ++dropped_;
      return;
    }
    frames_.push_back(std::move(frame));
  }
  arrived_.notify_one();
}

SimStatus FrameQueue::Pop(SimFrame* frame, int timeout_ms) {
  if (frame == nullptr) return SimStatus::InvalidArgument;
  std::unique_lock<std::mutex> lock(mutex_);
  const auto timeout = std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  // The predicate guards against spurious wake-ups and returns at once if a frame is already
  // queued; a negative time-out polls without waiting.
  if (!arrived_.wait_for(lock, timeout, [&] { return !frames_.empty(); })) return SimStatus::Timeout;
  *frame = std::move(frames_.front());
  frames_.pop_front();
  return SimStatus::Ok;
}

void FrameQueue::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  frames_.clear();
}

// Lowering the capacity discards nothing already queued; it only blocks new pushes until enough is
// popped.
void FrameQueue::SetCapacity(size_t capacity) {
  std::lock_guard<std::mutex> lock(mutex_);
  capacity_ = capacity;
}

size_t FrameQueue::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_.size();
}

uint64_t FrameQueue::Dropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

}  // namespace Zelk::Sim
