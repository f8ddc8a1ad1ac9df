#pragma once

#include "foundation/handle_system.h"

#include <cstdint>

namespace Zelk {

struct ImageSlot {
  std::int32_t id = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t type = 0;
  bool own = true;  // the buffer belongs to the library and is freed by it
  std::uint8_t* data = nullptr;
};

using ImageSystem = HandleSystem<ImageSlot, 256>;

// The process-wide image table.
ImageSystem& Images();

}  // namespace Zelk
