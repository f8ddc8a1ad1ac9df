#pragma once

#include <cstddef>

namespace Zelk {

// Asks the system to back the whole 2 MiB pages inside [data, data + bytes) with huge pages, where
// it can. The planes of a capture are swept from end to end, tens of them side by side; with 4 KiB
// pages every sweep walks the page tables again and again. Call it before the block is first
// written: the pages are then faulted in whole. Changes no byte; a no-op where unsupported.
void AdviseHugePages(void* data, std::size_t bytes);

}  // namespace Zelk
