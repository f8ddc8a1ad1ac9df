#pragma once

#include "reconstruction/hdr_analysis.h"

namespace Zelk {

// From the fitted response (setting.model over the region), chooses the projector brightness and the
// exposures, and marks which exposure covers each region pixel.
void ChooseBrightnessAndExposures(FppHdrSetting& setting);

}  // namespace Zelk
