#pragma once

#include <cmath>

namespace Zelk {

// std::trunc without the library call (no rounding instruction on the baseline x86-64 target).
// Below 2^31 the conversion to int truncates exactly and copysign keeps the sign of a zero result,
// so the value is bit for bit that of std::trunc; larger magnitudes, NaN and infinities take std::trunc.
inline double TruncExact(double v) {
  if (!(std::fabs(v) < 2147483648.0)) return std::trunc(v);
  return std::copysign(static_cast<double>(static_cast<int>(v)), v);
}

// Nearest integer, halves away from zero: the fringe-order rounding of every unwrapping step.
inline double RoundHalfAway(double v) { return v < 0 ? TruncExact(v - 0.5) : TruncExact(v + 0.5); }

}  // namespace Zelk
