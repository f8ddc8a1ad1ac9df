#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "camera_nodes.h"
#include "pylon/grab_result.h"
#include "sim/camera_sdk/common/frame_queue.h"
#include "sim/camera_sdk/common/sim_camera.h"

namespace Zelk::Sim::Basler {

// Which chunks the camera sends with each frame, as its chunk features stood when grabbing started.
struct ChunkSelection {
  bool frame_id = false;
  bool counter_value = false;
};
ChunkSelection ReadChunkSelection(SimCamera& camera);

// The GigE stream's counters, kept by the grab loop and read by the caller.
struct StreamStatistics {
  ValueNode resend_requests{"Statistic_Resend_Request_Count", 0, 0, INT64_MAX};
  ValueNode resent_packets{"Statistic_Resend_Packet_Count", 0, 0, INT64_MAX};
  ValueNode failed_packets{"Statistic_Failed_Packet_Count", 0, 0, INT64_MAX};
  ValueNode failed_buffers{"Statistic_Failed_Buffer_Count", 0, 0, INT64_MAX};
};

// The instant camera's own grab loop: the camera's frames queue in `buffers` frame buffers (a frame
// finding them all full is lost, as with a real stream grabber), and a thread of the loop's own takes
// them out one by one and hands each, as a grab result, to `deliver`. Destroying the loop stops the
// camera's deliveries and joins the thread; `deliver` is not called afterwards.
class GrabLoop {
 public:
  using Deliver = std::function<void(const Pylon::CBaslerUniversalGrabResultPtr&)>;
  GrabLoop(std::shared_ptr<SimCamera> camera, size_t buffers, ChunkSelection chunks, StreamStatistics* statistics,
           Deliver deliver);
  ~GrabLoop();
  GrabLoop(const GrabLoop&) = delete;
  GrabLoop& operator=(const GrabLoop&) = delete;

 private:
  void Run();
  Pylon::CBaslerUniversalGrabResultPtr ResultOf(SimFrame&& frame);

  std::shared_ptr<SimCamera> camera_;
  FrameQueue queue_;
  const ChunkSelection chunks_;
  StreamStatistics* const statistics_;
  const Deliver deliver_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace Zelk::Sim::Basler
