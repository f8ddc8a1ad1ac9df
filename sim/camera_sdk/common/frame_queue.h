#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "sim/camera_sdk/common/camera_sim_api.h"
#include "sim/camera_sdk/common/sim_frame.h"
#include "sim/camera_sdk/common/sim_status.h"

namespace Zelk::Sim {

// The delivery path of an SDK that is polled for frames with a time-out: a camera's sink pushes, the
// poller pops. It keeps at most `capacity` frames (the SDK's image buffers); a frame that finds it full
// is dropped and counted, as such an SDK drops frames nobody fetched.
class ZELK_SIM_API FrameQueue {
 public:
  explicit FrameQueue(size_t capacity) : capacity_(capacity) {}

  void Push(SimFrame&& frame);
  // The oldest frame, waiting at most timeout_ms for one; Timeout when none came.
  SimStatus Pop(SimFrame* frame, int timeout_ms);
  void Clear();
  void SetCapacity(size_t capacity);
  size_t Size() const;
  uint64_t Dropped() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<SimFrame> frames_;
  size_t capacity_;
  uint64_t dropped_ = 0;
};

}  // namespace Zelk::Sim
