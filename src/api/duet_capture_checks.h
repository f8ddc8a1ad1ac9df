#pragma once

#include <zelk/duet.h>

#include "api/public_call.h"
#include "board/brix.h"

namespace Zelk {

// The checks of a Duet 3D capture's options against the device, each failing with its message under
// the call and its code, in the order the capture makes them.

// The two thresholds (0 to 10), the exposure limits of the board kind and of white light (418), the
// exposure ranges and the brightness (400).
bool CheckDuetCaptureSettings(const PublicCall& call, const BrixInfo& board, const Duet::CaptureOptions& options);

// A colour the board shows: one of red, green, blue and white, among its supported colours (400).
bool CheckDuetProjectorColor(const PublicCall& call, const BrixInfo& board, ProjectorColor color);

}  // namespace Zelk
