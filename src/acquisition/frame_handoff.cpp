/*
 * Hands frames to a callback on the thread pool while the burst is still running. HandOffFrames
 * polls the cameras' lists, queues each new frame or pair once through QueueHandOff, and stops on
 * a full count, a failed frame or a second of silence. It then waits for the queued callbacks and
 * leaves the shutdown to SettleBurst.
 */
#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <thread>
#include <vector>

#include "acquisition/burst_steps.h"
#include "acquisition/collection_report.h"
#include "foundation/error_codes.h"
#include "foundation/log.h"

namespace Zelk {
namespace {

constexpr const char* kName = "_Collection";
constexpr std::chrono::milliseconds kCameraSilence{1000};

}  // namespace

// The task runs later, so callback and id are copied into it. The buffers are captured as bare
// pointers and must outlive the task, which the WaitAll in HandOffFrames ensures.
void QueueHandOff(ThreadPool* pool, const FrameCallback& callback, Buffer* first, Buffer* second, int index) {
  pool->StartTask([callback, id = nlohmann::json{{"id", index}}, first, second] {
    // Pool tasks must not throw: a failing callback is logged and the burst goes on.
    try {
      callback(first, second, id);
    } catch (const std::exception& error) {
      LogRecord(spdlog::level::err, kName, fmt::format("Frame callback failed: {}", error.what()));
    } catch (...) {
      LogRecord(spdlog::level::err, kName, "Frame callback failed!");
    }
  });
}

int HandOffFrames(Brix* brix, const BurstPosition (&positions)[2], int count, ThreadPool* pool,
                  const FrameCallback& callback) {
  std::int32_t status = 0;
  if (brix->GetTriggerStatus(&status) != 0) {
    CollectionError(kName, kCodeProjectorFault, "IDevice can not get status!");
    brix->StopTrigger();
    StopUsedCameras(positions);
    return kCodeProjectorFault;
  }
  const bool both = positions[0].Used() && positions[1].Used();
  const auto wanted = static_cast<std::size_t>(count);
  // Position of the first entry not yet handed off in each camera's grabbed list, so no entry is
  // queued twice.
  std::size_t next[2] = {0, 0};
  std::size_t noted[2][2] = {{0, 0}, {0, 0}};  // grabbed and failed sizes per camera
  SteadyTime noted_time = SteadyNow();
  int code = Zelk_Error_OK;
  for (;;) {
    const SteadyTime now = SteadyNow();
    std::vector<int> grabbed[2];
    std::size_t failed[2] = {0, 0};
    bool progress = false;
    for (int i = 0; i < 2; ++i) {
      if (!positions[i].Used()) continue;
      grabbed[i] = positions[i].camera->GetGrabbedIndices();
      failed[i] = positions[i].camera->GetFailedIndices().size();
      if (grabbed[i].size() != noted[i][0] || failed[i] != noted[i][1]) progress = true;
      noted[i][0] = grabbed[i].size();
      noted[i][1] = failed[i];
    }
    if (progress) noted_time = now;
    // A single failed frame ends the burst at once, before frames new in this pass are queued;
    // WaitForFrames would go on until all frames are accounted for.
    if (failed[0] != 0 || failed[1] != 0) {
      code = CollectionError(kName, kCodeFramesLost, "Failed grabbing img!");
      break;
    }
    if (both) {
      // Frames of both cameras go together, by equal index; frames that do not pair wait.
      while (next[0] < grabbed[0].size() && next[1] < grabbed[1].size() && grabbed[0][next[0]] == grabbed[1][next[1]]) {
        QueueHandOff(pool, callback, positions[0].buffer, positions[1].buffer, grabbed[0][next[0]]);
        ++next[0];
        ++next[1];
      }
    } else {
      const int i = positions[0].Used() ? 0 : 1;
      for (; next[i] < grabbed[i].size(); ++next[i]) {
        QueueHandOff(pool, callback, i == 0 ? positions[0].buffer : nullptr, i == 1 ? positions[1].buffer : nullptr,
                     grabbed[i][next[i]]);
      }
    }
    // In a pair both counters advance together, so either one reaching the count means both have.
    // Tested before the silence limit, so a completed burst cannot time out.
    if ((positions[0].Used() && next[0] >= wanted) || (positions[1].Used() && next[1] >= wanted)) break;
    if (now - noted_time > kCameraSilence) {
      code = CollectionError(kName, Zelk_Error_CameraTimeout, "Waitting for Camera timeout!");
      break;
    }
    std::this_thread::yield();
  }
  // Callbacks still use the buffers, so they must finish before the caller gets control back,
  // after a failure too.
  pool->WaitAll();
  return SettleBurst(brix, positions, code);
}

}  // namespace Zelk
