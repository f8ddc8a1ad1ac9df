#pragma once

#include <zelk/solo.h>

#include "api/capture_tail.h"
#include "api/public_call.h"

namespace Zelk {

// The 3D and the 2D capture of a Solo under a call of their own or of another operation; with
// OptionWriteBack::Never they leave the options stored on the board as they were.
bool RunSoloCapture(const PublicCall& call, Solo& solo, const Solo::CaptureOptions& options,
                    OptionWriteBack write_back);
bool RunSoloCapture2D(const PublicCall& call, Solo& solo, const Solo::CaptureOptions& options,
                      OptionWriteBack write_back);

}  // namespace Zelk
