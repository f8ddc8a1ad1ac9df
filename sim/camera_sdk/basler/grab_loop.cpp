/*
 * Moves frames from the camera to a callback on a separate thread. The sink given to the camera
 * only pushes into queue_; Run pops each frame, counts its losses, wraps it with the selected
 * chunk values and calls deliver_. The chunk selection is fixed for the life of the loop.
 */
#include "grab_loop.h"

#include "grab_result_content.h"

namespace Zelk::Sim::Basler {
namespace {

// How often the loop looks whether it is to stop while no frame comes.
constexpr int kIdleWaitMs = 5;

}  // namespace

// ChunkEnable is read for the selector entry that stands at the moment, so at most one flag comes
// back set; an enabled "Timestamp" sets neither. A failed read counts as no chunks.
ChunkSelection ReadChunkSelection(SimCamera& camera) {
  bool active = false;
  bool enabled = false;
  std::string selected;
  int64_t number = 0;
  if (camera.GetBool("ChunkModeActive", &active) != SimStatus::Ok || !active) return {};
  if (camera.GetEnum("ChunkSelector", &selected, &number) != SimStatus::Ok) return {};
  if (camera.GetBool("ChunkEnable", &enabled) != SimStatus::Ok || !enabled) return {};
  return ChunkSelection{selected == "FrameID", selected == "CounterValue"};
}

GrabLoop::GrabLoop(std::shared_ptr<SimCamera> camera, size_t buffers, ChunkSelection chunks,
                   StreamStatistics* statistics, Deliver deliver)
    : camera_(std::move(camera)),
      queue_(buffers),
      chunks_(chunks),
      statistics_(statistics),
      deliver_(std::move(deliver)) {
  // Started in the body, when the members Run uses are ready, and before the sink, so a consumer
  // exists when the first frame arrives.
  thread_ = std::thread(&GrabLoop::Run, this);
  camera_->SetSink([this](SimFrame&& frame) { queue_.Push(std::move(frame)); });
}

GrabLoop::~GrabLoop() {
  // The sink goes first so that no further frame is pushed into a queue about to be destroyed. An
  // idle thread then notices stop_ within about kIdleWaitMs; frames still queued may be dropped.
  // The loop must not be destroyed from inside deliver_, as the thread would join itself.
  camera_->SetSink(nullptr);
  stop_ = true;
  thread_.join();
}

void GrabLoop::Run() {
  while (!stop_) {
    SimFrame frame;
    if (queue_.Pop(&frame, kIdleWaitMs) != SimStatus::Ok) continue;
    // A frame with 3 lost packets adds 3 to the requests, 3 to the failed packets and 1 to the
    // failed buffers, and is still delivered, marked as failed.
    if (frame.incomplete) {
      // The stream asked for the lost packets again; none of them came.
      statistics_->resend_requests.Add(frame.lost_packets);
      statistics_->failed_packets.Add(frame.lost_packets);
      statistics_->failed_buffers.Add(1);
    }
    deliver_(ResultOf(std::move(frame)));
  }
}

Pylon::CBaslerUniversalGrabResultPtr GrabLoop::ResultOf(SimFrame&& frame) {
  // Both numbers are taken out before the frame is moved into the content below.
  const std::optional<int64_t> frame_id = chunks_.frame_id ? std::optional<int64_t>(frame.frame_number) : std::nullopt;
  const std::optional<int64_t> counter =
      chunks_.counter_value ? std::optional<int64_t>(frame.frame_counter) : std::nullopt;
  auto content = std::make_unique<Pylon::CBaslerUniversalGrabResultData::Content>(std::move(frame), frame_id, counter);
  return Pylon::CBaslerUniversalGrabResultPtr(
      std::make_shared<Pylon::CBaslerUniversalGrabResultData>(std::move(content)));
}

}  // namespace Zelk::Sim::Basler
