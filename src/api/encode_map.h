#pragma once

#include <zelk/image.h>

namespace Zelk {

// Fills every byte of a model's encode map with the low byte of successive draws of the runtime's
// process-wide pseudo-random generator, which the library never seeds: the same calls from the start
// of a process give the same masks. False when the map has no pixels.
bool FillEncodeMap(const Image& map);

}  // namespace Zelk
