#pragma once

namespace Zelk {

// A host address "a.b.c.d": four decimal fields of at most 255, the last one 1 to 254.
bool IsValidIp(const char* text);

// A netmask "a.b.c.d" whose one-bits run contiguously from the top; "0.0.0.0" is refused.
bool IsValidNetmask(const char* text);

}  // namespace Zelk
