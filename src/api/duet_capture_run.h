#pragma once

#include <zelk/duet.h>

#include "api/capture_tail.h"
#include "api/public_call.h"

namespace Zelk {

// The 3D and the 2D capture of a Duet under a call of their own or of another operation; with
// OptionWriteBack::Never they leave the options stored on the board as they were.
bool RunDuetCapture(const PublicCall& call, Duet& duet, const Duet::CaptureOptions& options,
                    OptionWriteBack write_back);
bool RunDuetCapture2D(const PublicCall& call, Duet& duet, CameraID camera_id, const Duet::CaptureOptions& options,
                      OptionWriteBack write_back);

}  // namespace Zelk
