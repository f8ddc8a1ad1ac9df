#pragma once

#include <zelk/device_types.h>

#include <cstdint>

#include "acquisition/collection_param.h"
#include "board/brix.h"
#include "reconstruction/pattern_params.h"

namespace Zelk {

// What a capture mode projects and how the engine matches it: the counts written under both cameras
// (pattern images of one capture, raw images kept, fringe frequencies), the board's pattern set and
// the engine's main and secondary pattern records.
struct DuetModeRecord {
  std::int32_t images = 0;
  std::int32_t raw_images = 0;
  std::int32_t frequencies = 0;
  PatternMode pattern_mode = PatternMode_Custom;
  PatternParams main;
  PatternParams secondary;
};

// The records of Fast, Ultra or AntiInterReflection on this board; any other mode is Normal. The
// board's projector type decides how the engine lays each pattern across the projector, a laser
// board (hardware version 3) projects AntiInterReflection without the secondary pattern.
DuetModeRecord DuetModeRecordOf(CaptureMode mode, const BrixInfo& board);

}  // namespace Zelk
