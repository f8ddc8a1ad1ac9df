#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "reconstruction/box_smooth.h"

namespace Zelk {
namespace {

// Two rows at once equal the same rows one at a time, at widths around the lane count and the
// column blocks, on every row pair including the borders.
TEST(BoxSmoothRows, EqualsTwoSingleRowsAtEveryWidth) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int width :
       {1, 2, 3, 16, 17, 18, 19, 20, 33, 34, 35, 100, 2448, 4097, 4098, 4099, 4100, 4113, 4114, 4115, 4116, 8196}) {
    for (int height : {2, 3, 4, 5, 7}) {
      std::vector<std::uint8_t> image(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
      // Saturated bytes often, so the sums reach their largest values.
      for (std::uint8_t& b : image) b = static_cast<std::uint8_t>(byte(random) < 64 ? 255 : byte(random));
      const std::size_t w = static_cast<std::size_t>(width);
      std::vector<std::uint8_t> first(w), second(w), upper(w), lower(w);
      for (int r = 0; r + 1 < height; ++r) {
        BoxSmoothRow(image.data(), width, height, r, first.data());
        BoxSmoothRow(image.data(), width, height, r + 1, second.data());
        BoxSmoothRows(image.data(), width, height, r, upper.data(), lower.data());
        ASSERT_EQ(first, upper) << "width " << width << " height " << height << " row " << r;
        ASSERT_EQ(second, lower) << "width " << width << " height " << height << " row " << r + 1;
      }
    }
  }
}

}  // namespace
}  // namespace Zelk
