#pragma once

#include <cmath>

namespace Zelk {

// Nearest integer, halves away from zero: the fringe-order rounding of every unwrapping step.
inline double RoundHalfAway(double v) { return v < 0 ? std::trunc(v - 0.5) : std::trunc(v + 0.5); }

}  // namespace Zelk
