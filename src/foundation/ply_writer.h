#pragma once

#include <zelk/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Zelk {

// The vertices of one point cloud, ready for the file: 3 × count floats (x, y, z, already in the
// file's unit) and, when `bgr` is not null, 3 × count colour bytes in blue, green, red order.
struct PlyCloud {
  std::size_t count = 0;
  const float* xyz = nullptr;
  const std::uint8_t* bgr = nullptr;
  PointMapUnit::Enum unit = PointMapUnit::Meter;
  bool binary = false;
};

// The header text, "ply" to "end_header" with its line feed.
std::string PlyHeader(const PlyCloud& cloud);

// Creates or truncates `path` and writes header and body. False when the file cannot be created
// or written completely; a partly written file is removed.
bool WritePly(const char* path, const PlyCloud& cloud);

}  // namespace Zelk
