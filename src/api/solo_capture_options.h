#pragma once

#include <zelk/solo.h>

namespace Zelk {

// Field by field, array entries included; a NaN makes two records unequal.
bool SoloCaptureOptionsEqual(const Solo::CaptureOptions& a, const Solo::CaptureOptions& b);

// The name of the first floating field that holds no finite number, or null when all do. Such a value
// would be stored on the board as null, which no later load reads back.
const char* NonFiniteSoloOption(const Solo::CaptureOptions& options);

}  // namespace Zelk
