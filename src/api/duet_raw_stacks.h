#pragma once

#include <zelk/image.h>

#include "api/duet_slots.h"
#include "api/encoded_frames.h"

namespace Zelk {

// The frame stacks of the left (right false) or right camera of a Duet's last 3D capture, with n, the
// images per 3D capture, of the left camera for both (0 once the device is gone).
RawStacks DuetRawStacks(const DuetTarget& target, bool right);

// That camera's 2D image.
const Image& DuetImageOf(const DuetImpl& record, bool right);

}  // namespace Zelk
