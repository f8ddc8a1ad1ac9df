#pragma once

#include <zelk/device_types.h>

#include <cstdint>

#include "acquisition/collection_param.h"
#include "board/brix.h"
#include "reconstruction/pattern_params.h"

namespace Zelk {

// What a capture mode projects and how the engine decodes it: the counts written under the camera
// (pattern images of one capture, raw images kept, fringe frequencies), the board's pattern set and
// the pattern record of the engine.
struct SoloModeRecord {
  std::int32_t images = 0;
  std::int32_t raw_images = 0;
  std::int32_t frequencies = 0;
  PatternMode pattern_mode = PatternMode_Custom;
  PatternParams params;
};

// The record of Fast, Ultra or AntiInterReflection on this board; any other mode is Normal. The
// board's projector type decides how the engine lays the pattern across the projector.
SoloModeRecord SoloModeRecordOf(CaptureMode mode, const BrixInfo& board);

}  // namespace Zelk
