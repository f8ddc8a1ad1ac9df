#pragma once

#include <zelk/duet.h>

#include "api/duet_impl.h"
#include "api/duet_transform.h"
#include "api/public_call.h"

namespace Zelk {

// Turns the engine's last match (a list of points in the calibration frame, millimetres, each with
// its left pixel) into the slot's point map and depth map: every point moved into the output frame,
// in metres, at its left pixel (NaN where none lands); noise removal; the depth of what is left;
// normals toward the camera, smoothing, the bilateral filter and down-sampling, as the options say.
// Elapsed times go to the log; an automatic noise-removal distance out of range is reported with 503
// and skipped.
void FinishDuetPoints(const PublicCall& call, DuetImpl& record, const Duet::CaptureOptions& options,
                      const DuetOutputFrame& frame);

}  // namespace Zelk
