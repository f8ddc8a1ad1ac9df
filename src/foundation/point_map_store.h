#pragma once

#include "foundation/handle_system.h"

#include <cstdint>

namespace Zelk {

struct PointMapSlot {
  std::int32_t id = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t type = 0;
  bool own = true;
  double* points = nullptr;
  double* normals = nullptr;  // inside the points block, after the points; null for PointsOnly
};

using PointMapSystem = HandleSystem<PointMapSlot, 128>;

PointMapSystem& PointMaps();

}  // namespace Zelk
