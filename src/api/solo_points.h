#pragma once

#include <zelk/solo.h>

#include "api/public_call.h"
#include "api/solo_impl.h"
#include "api/solo_transform.h"

namespace Zelk {

// Turns the engine's last decode (calibration frame, millimetres) into the slot's point map and
// depth map: the neighbour filter or the plain copy, noise removal, the output frame, metres and the
// depth, normals toward the camera, smoothing and down-sampling, as the options say. Elapsed times go
// to the log; an automatic noise-removal distance out of range is reported with 503 and skipped.
void FinishSoloPoints(const PublicCall& call, SoloImpl& record, const Solo::CaptureOptions& options,
                      const SoloOutputFrame& frame);

}  // namespace Zelk
