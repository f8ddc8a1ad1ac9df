#pragma once

#include <cstdint>

#include "acquisition/camera_selection.h"
#include "acquisition/collection.h"
#include "acquisition/collection_param.h"
#include "board/brix.h"
#include "foundation/thread_pool.h"

namespace Zelk {

// The modes of a structured-light collection. Internal to acquisition; each runs under the
// device's collection mutex, with the cameras already selected.

// Every message of a 3D collection is logged under this name.
constexpr const char* kCollect3DName = "Private_Collect";

struct Collect3DContext {
  Brix& brix;
  const CameraSelection& cameras;
  const CollectionParam3D& param;
  ThreadPool* pool;
  const FrameCallback& callback;
};

int CollectPatterns(const Collect3DContext& context);
int CollectMaxFusion(const Collect3DContext& context);
int CollectLineScan(const Collect3DContext& context);

// The burst of a pattern or fusion collection after the camera settings: reads the cameras' frame
// sizes, writes the board's settings for the set and the record's pattern list, chooses the frames'
// pixel format and gives each camera a new buffer of patterns × repetitions frames. *patterns is the
// length of the pattern list.
int PreparePatternBurst(const Collect3DContext& context, const PatternCollectSet& set, std::int32_t repetitions,
                        PixelFormat* format, std::int32_t* patterns);

// The pixel format of structured-light frames: one byte per pixel, the plane of the projected colour
// on a colour camera, white light otherwise.
PixelFormat PatternFrameFormat(Camera2D& reference, std::int32_t color);

// Runs the retransmitting collection of `count` frames on the selected cameras' buffers.
int CollectSelected(const Collect3DContext& context, PixelFormat format, std::int32_t count);

}  // namespace Zelk
