#pragma once

#include <cstdint>

#include "board/brix.h"

namespace Zelk {

// Lists the boards of both generations at once, the current generation first, and copies
// into infos those whose port type shares a bit with the mask (1 USB, 2 GigE), at most max.
std::int32_t ListBrixInfos(BrixInfo* infos, std::int32_t max, std::int32_t port_type_mask);

// The board object for a record of the latest listing, by its hardware version; null when none.
Brix* BrixCreate(const BrixInfo& info);

// Releases a board made by BrixCreate; the board is not closed first.
void BrixDestroy(Brix* brix);

}  // namespace Zelk
