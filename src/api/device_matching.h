#pragma once

#include <cstdint>

#include "board/brix.h"

namespace Zelk {

// The port mask that board discovery takes for a SystemListDeviceType value: USB 1, GigE 2, All 3;
// 0 (no board) for None and any other value.
std::int32_t PortMaskOf(int list_type);

// Whether a fresh discovery record is the board of a known device, judged from the description the
// device's board holds: by the dna text when it has one; without one, the record must have none
// either and the same non-empty IP address, or else the same non-empty USB port name.
bool RecordMatches(const BrixInfo& known, const BrixInfo& record);

// Whether an unmatched record makes a new device: it has a serial number, or discovery reported a
// network state for it (2, 3 or 4).
bool IsNewDeviceCandidate(const BrixInfo& record);

// Products that are never listed: those whose product id begins with "Skylorn".
bool IsUnlistedProduct(const BrixInfo& info);

}  // namespace Zelk
