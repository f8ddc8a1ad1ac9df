/*
 * Runs one hardware-triggered burst from the checks to the stopped board. _Collection validates
 * room and frame size, arms the cameras, starts the board and then either waits for each camera in
 * turn or passes the burst to HandOffFrames. Both ways normally end in SettleBurst, which stops
 * the cameras, lets lost frames override the code and, after a failure, polls the board until its
 * sequence ends. The checks, StartBoard and StopUsedCameras take the calling function's name or
 * the positions as arguments and keep no state.
 */
#include "acquisition/collection.h"

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "acquisition/burst_steps.h"
#include "acquisition/collection_report.h"
#include "foundation/error_codes.h"

namespace Zelk {
namespace {

constexpr const char* kName = "_Collection";
// Limits the time without any new grabbed or failed frame, not the length of the whole burst.
constexpr std::chrono::milliseconds kCameraSilence{1000};
// Counted from the moment SettleBurst begins to poll, not from the board's start.
constexpr std::chrono::milliseconds kBoardFinish{5000};

// Waits until the camera has grabbed `count` frames. Each pass notes the time before it reads the
// lists and judges progress before time, so a list getter that was slow to answer is never taken
// for a camera that fell silent.
int WaitForFrames(const BurstPosition& position, int count) {
  const auto wanted = static_cast<std::size_t>(count);
  std::size_t noted_grabbed = position.camera->GetGrabbedIndices().size();
  // Also the way out for a count of 0, which needs no frames.
  if (noted_grabbed >= wanted) return Zelk_Error_OK;
  std::size_t noted_failed = position.camera->GetFailedIndices().size();
  SteadyTime noted = SteadyNow();
  for (;;) {
    const SteadyTime now = SteadyNow();
    const std::size_t grabbed = position.camera->GetGrabbedIndices().size();
    if (grabbed >= wanted) return Zelk_Error_OK;
    const std::size_t failed = position.camera->GetFailedIndices().size();
    // Any change restarts the silence clock and skips the verdicts below, so they are reached only
    // on a pass where both lists stood still.
    if (grabbed != noted_grabbed || failed != noted_failed) {
      noted_grabbed = grabbed;
      noted_failed = failed;
      noted = now;
      continue;
    }
    // With 12 wanted, 11 grabbed and 1 failed, nothing more can arrive and the burst is lost. With
    // 10 grabbed and 1 failed one frame is still open, so the wait goes on until it arrives or the
    // camera falls silent.
    if (failed != 0 && failed + grabbed >= wanted) {
      return CollectionError(kName, kCodeFramesLost, fmt::format("{}Failed grabbing img!", position.tag));
    }
    if (now - noted > kCameraSilence) {
      return CollectionError(kName, Zelk_Error_CameraTimeout,
                             fmt::format("{}Waiting for Camera timeout!", position.tag));
    }
    std::this_thread::yield();
  }
}

}  // namespace

// StartGrabbing receives only a pointer and a count, not the buffer's size, so the room has to be
// checked before a camera starts to write.
int CheckRoom(const char* function, const BurstPosition& position, int count) {
  if (position.buffer->FramesFromData() >= count) return Zelk_Error_OK;
  return CollectionError(function, Zelk_Error_GeneralError,
                         fmt::format("{}Buffer has room for {} frames, {} asked!", position.tag,
                                     position.buffer->FramesFromData(), count));
}

int CheckFrameSize(const char* function, const BurstPosition& position, PixelFormat format) {
  int width = 0;
  int height = 0;
  const int code = position.camera->GetWidth(&width) + position.camera->GetHeight(&height);
  if (code != 0) {
    return CollectionError(function, code, fmt::format("{}Failed to read the frame size, ret={}", position.tag, code));
  }
  // Computed in 64 bits and compared for equality: at one byte per pixel 1920x1200 needs
  // frame_bytes of exactly 2304000. A smaller frame is refused as well, because consumers step
  // through the buffer by frame_bytes.
  const std::int64_t bytes = std::int64_t{width} * height * static_cast<std::int64_t>(PixelFormatBytes(format));
  // The signs are tested separately because two negative sizes would multiply to a positive byte
  // count.
  if (width > 0 && height > 0 && bytes == position.buffer->frame_bytes) return Zelk_Error_OK;
  return CollectionError(function, Zelk_Error_GeneralError,
                         fmt::format("{}Frame of {}x{} does not fit the buffer's frames of {} bytes!", position.tag,
                                     width, height, position.buffer->frame_bytes));
}

// Runs before any camera or the board is started, so a refusal leaves nothing to stop.
int CheckPositions(const char* function, const BurstPosition (&positions)[2], int count, PixelFormat format) {
  for (const BurstPosition& position : positions) {
    if (!position.Used()) continue;
    if (const int refused = CheckRoom(function, position, count)) return refused;
    if (const int refused = CheckFrameSize(function, position, format)) return refused;
  }
  return Zelk_Error_OK;
}

// Expects the cameras to be grabbing already. On failure it stops board and cameras itself, so the
// caller just returns the code.
int StartBoard(const char* function, Brix* brix, const BurstPosition (&positions)[2]) {
  const int code = brix->TriggerCameraAndProjector();
  if (code != 0) {
    CollectionError(function, code, fmt::format("TriggerCameraAndProjector ret={0}", code));
    brix->StopTrigger();
    StopUsedCameras(positions);
  }
  return code;
}

void StopUsedCameras(const BurstPosition (&positions)[2]) {
  for (const BurstPosition& position : positions) {
    if (position.Used()) position.camera->StopGrabbing();
  }
}

// Ends a burst whose waiting is over; code is the outcome so far. Every path out stops the board,
// and only a failed burst waits for its sequence to finish first.
int SettleBurst(Brix* brix, const BurstPosition (&positions)[2], int code) {
  for (const BurstPosition& position : positions) {
    if (!position.Used()) continue;
    position.camera->StopGrabbing();
    // Read after the stop, so a loss reported late still turns a success or a time-out into 209.
    if (!position.camera->GetFailedIndices().empty()) code = kCodeFramesLost;
  }
  if (code == Zelk_Error_OK) {
    brix->StopTrigger();
    return Zelk_Error_OK;
  }
  // The time is taken before each query and a finished sequence is accepted before the time-out
  // is judged, so a slow answer is not mistaken for a board that never finished.
  const SteadyTime start = SteadyNow();
  for (;;) {
    const SteadyTime now = SteadyNow();
    std::int32_t status = 0;
    if (brix->GetTriggerStatus(&status) != 0) {
      CollectionError(kName, kCodeProjectorFault, "IDevice can not get status!");
      brix->StopTrigger();
      return kCodeProjectorFault;
    }
    if (status == 4 || status == 5) {
      brix->StopTrigger();
      return kCodeProjectorFault;
    }
    if (status == 3) {
      brix->StopTrigger();
      return kCodeTriggerFailed;
    }
    // The board finished normally, so the camera failure that led here is what gets reported. A
    // status not handled here keeps the loop polling until the time-out.
    if (status == 1) {
      brix->StopTrigger();
      return code;
    }
    if (now - start > kBoardFinish) {
      CollectionError(kName, kCodeProjectorTimeout, "Waiting for projector status timeout!");
      brix->StopTrigger();
      return kCodeProjectorTimeout;
    }
    std::this_thread::yield();
  }
}

int _Collection(Brix* brix, std::shared_ptr<Camera2D> first_camera, Buffer* first_buffer,
                std::shared_ptr<Camera2D> second_camera, Buffer* second_buffer, PixelFormat format, int count,
                ThreadPool* pool, const FrameCallback& callback) {
  // The positions hold raw pointers; the shared_ptr parameters keep the cameras alive for the
  // whole call.
  const BurstPosition positions[2] = {{"[0]", first_camera.get(), first_buffer},
                                      {"[1]", second_camera.get(), second_buffer}};
  if (brix == nullptr || count < 0 || (!positions[0].Used() && !positions[1].Used())) {
    return CollectionError(kName, Zelk_Error_GeneralError, "_Collection Call Failed!");
  }
  if (const int refused = CheckPositions(kName, positions, count, format)) return refused;

  // Cameras are armed before the board starts, since a trigger sent earlier would find no camera
  // grabbing.
  for (const BurstPosition& position : positions) {
    if (!position.Used()) continue;
    const int code = position.camera->StartGrabbing(format, position.buffer->data, count);
    if (code != 0) {
      // Covers the second camera failing to start while the first is already grabbing.
      if (positions[0].Used()) positions[0].camera->StopGrabbing();
      return code;
    }
  }

  if (const int code = StartBoard(kName, brix, positions)) return code;
  if (pool != nullptr && callback) return HandOffFrames(brix, positions, count, pool, callback);

  if (positions[0].Used()) {
    // The cameras are waited for one after the other, so the second one's silence clock starts
    // only once the first has all its frames.
    int code = WaitForFrames(positions[0], count);
    if (code != 0) {
      // The first camera has failed: nothing the second camera or the board could add changes that.
      positions[0].camera->StopGrabbing();
      if (!positions[0].camera->GetFailedIndices().empty()) code = kCodeFramesLost;
      if (positions[1].Used()) positions[1].camera->StopGrabbing();
      brix->StopTrigger();
      return code;
    }
  }
  // A failure of the second camera goes through SettleBurst and so waits for the board, unlike one
  // of the first camera.
  const int code = positions[1].Used() ? WaitForFrames(positions[1], count) : Zelk_Error_OK;
  return SettleBurst(brix, positions, code);
}

}  // namespace Zelk
