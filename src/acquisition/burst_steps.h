#pragma once

#include <cstdint>

#include "acquisition/buffer.h"
#include "acquisition/collection.h"
#include "board/brix.h"
#include "camera/camera2d.h"
#include "foundation/thread_pool.h"

namespace Zelk {

// The steps that the burst collections share. Internal to acquisition.

// One camera position of a burst: "[0]" the first, "[1]" the second.
struct BurstPosition {
  const char* tag = "";
  Camera2D* camera = nullptr;
  Buffer* buffer = nullptr;
  bool Used() const { return camera != nullptr && buffer != nullptr; }
};

// 500 unless the buffer has room for `count` frames from its `data` on.
int CheckRoom(const char* function, const BurstPosition& position, int count);

// The camera's current frame in `format` must be exactly one of the buffer's frames, or its frames
// would be laid out wrongly or run past the buffer: 500 on a mismatch, the camera's code when its
// size cannot be read.
int CheckFrameSize(const char* function, const BurstPosition& position, PixelFormat format);

// CheckRoom and CheckFrameSize on every used position.
int CheckPositions(const char* function, const BurstPosition (&positions)[2], int count, PixelFormat format);

// TriggerCameraAndProjector; when the board refuses, its code is logged and kept as the last-error
// message and the board and every used camera are stopped.
int StartBoard(const char* function, Brix* brix, const BurstPosition (&positions)[2]);

// StopGrabbing on every used camera, first then second.
void StopUsedCameras(const BurstPosition (&positions)[2]);

// The end of a burst: stops the cameras (209 when one has lost frames) and, after a camera failure,
// waits up to 5000 ms for the board to finish its sequence: status 1 keeps the camera's code,
// 3 gives 302, 4 and 5 give 305, no answer 305, still running 304. Stops the board on every path.
int SettleBurst(Brix* brix, const BurstPosition (&positions)[2], int code);

// The callback branch of _Collection, from the started board on: frames are handed to the
// callback on the pool as they arrive, then the burst is settled.
int HandOffFrames(Brix* brix, const BurstPosition (&positions)[2], int count, ThreadPool* pool,
                  const FrameCallback& callback);

// Queues one call of the callback with the two buffers and {"id": index}.
void QueueHandOff(ThreadPool* pool, const FrameCallback& callback, Buffer* first, Buffer* second, int index);

}  // namespace Zelk
