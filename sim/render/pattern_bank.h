#pragma once

#include "sim/render/patterns.h"
#include "sim/render/rig.h"

namespace Zelk::Sim {

// The board's pattern bank: what the projector shows for a pattern index of a trigger sequence. The
// index ranges are those the library's capture modes ask for, so a capture projects exactly the stack
// its pattern records describe:
//   other boards    0-19 Solo Normal, 20 white, 21-40 Duet Normal, 41-44 the secondary pattern (45
//                   periods down the rows, four steps), 46-58 Fast, 62-77 AntiInterReflection;
//   laser boards    0-15 Ultra, 17-32 AntiInterReflection
// (hardware version 3). Every other index projects nothing.
Pattern BoardPattern(int index, const BoardWiring& board, const ProjectorRig& projector);

}  // namespace Zelk::Sim
