#pragma once

#include <zelk/duet.h>

#include <cstdint>

namespace Zelk {

// Field by field, array entries included; a NaN makes two records unequal.
bool DuetCaptureOptionsEqual(const Duet::CaptureOptions& a, const Duet::CaptureOptions& b);

// The name of the first floating field that holds no finite number, or null when all do. Such a value
// would be stored on the board as null, which no later load reads back.
const char* NonFiniteDuetOption(const Duet::CaptureOptions& options);

// One colour for a record whose colour the board cannot show: the board's calibrated colour when
// it is among the supported ones, else the first supported of red, green, blue and white, else blue.
ProjectorColor SupportedProjectorColor(std::int32_t supported, std::int32_t calibrated);

}  // namespace Zelk
