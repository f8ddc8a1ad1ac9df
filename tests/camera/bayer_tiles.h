#pragma once

#include <cstdint>
#include <vector>

namespace Zelk {
namespace Testing {

// A Bayer RG 8 mosaic of one flat colour: red at even rows' even columns, blue at odd rows' odd
// columns, green elsewhere.
inline std::vector<std::uint8_t> FlatBayer(int width, int height, std::uint8_t red, std::uint8_t green,
                                           std::uint8_t blue) {
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool red_site = y % 2 == 0 && x % 2 == 0;
      const bool blue_site = y % 2 == 1 && x % 2 == 1;
      frame[static_cast<std::size_t>(y) * width + x] = red_site ? red : (blue_site ? blue : green);
    }
  }
  return frame;
}

}  // namespace Testing
}  // namespace Zelk
