#pragma once

#include <memory>

#include "acquisition/buffer.h"

namespace Zelk {

// Frees a frame buffer that a device model took from the acquisition device (its pixel memory, then
// the buffer) and leaves the holder empty; an empty holder stays as it is.
void DeleteBuffer(std::unique_ptr<Buffer>& buffer);

}  // namespace Zelk
