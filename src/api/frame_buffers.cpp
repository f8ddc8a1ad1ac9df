/*
 * Frees a frame buffer by resetting its owning pointer in place.
 */
#include "api/frame_buffers.h"

namespace Zelk {

void DeleteBuffer(std::unique_ptr<Buffer>& buffer) { buffer.reset(); }

}  // namespace Zelk
