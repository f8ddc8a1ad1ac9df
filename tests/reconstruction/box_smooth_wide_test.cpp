#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "reconstruction/box_smooth.h"
#include "reconstruction/wide_lanes.h"

namespace Zelk {
namespace {

// Bytes with many 0 and 255, so the column sums reach both ends of their range.
std::vector<std::uint8_t> RandomImage(std::mt19937& random, int width, int height) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> kind(0, 7);
  std::vector<std::uint8_t> image(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (std::uint8_t& b : image) {
    const int k = kind(random);
    b = static_cast<std::uint8_t>(k < 2 ? 255 : k < 3 ? 0 : byte(random));
  }
  return image;
}

struct Smoothed {
  std::vector<std::uint8_t> whole;  // BoxSmooth3x3, when asked for
  std::vector<std::uint8_t> rows;   // BoxSmoothRow, row by row
  std::vector<std::uint8_t> pairs;  // BoxSmoothRows, for every pair of rows r and r + 1
};

// BoxSmooth3x3 runs BoxSmoothRow on every row in parallel; it is taken at a few widths only, as
// starting its threads costs more than the smoothing of these small images.
Smoothed SmoothEveryWay(const std::vector<std::uint8_t>& image, int width, int height, bool whole) {
  const std::size_t w = static_cast<std::size_t>(width);
  Smoothed s;
  if (whole) {
    s.whole.assign(image.size(), 0);
    BoxSmooth3x3(image.data(), width, height, s.whole.data());
  }
  s.rows.assign(image.size(), 0);
  for (int r = 0; r < height; ++r) BoxSmoothRow(image.data(), width, height, r, s.rows.data() + r * w);
  s.pairs.assign(2 * w * static_cast<std::size_t>(height - 1), 0);
  for (int r = 0; r + 1 < height; ++r)
    BoxSmoothRows(image.data(), width, height, r, s.pairs.data() + 2 * r * w, s.pairs.data() + (2 * r + 1) * w);
  return s;
}

// The AVX2 passes give the SSE2 bytes at every width around their step of 32 (and the SSE2 one
// of 16), at the column blocks' edges, and for every row and row pair including the borders.
TEST(BoxSmoothWide, EqualsNarrowPathAtEveryWidth) {
  std::vector<int> widths;
  for (int width = 1; width <= 80; ++width) widths.push_back(width);
  for (int width : {127, 128, 129, 2448, 4095, 4096, 4097, 4098, 4099, 4100, 4113, 4129, 4130, 4131, 8194, 8195})
    widths.push_back(width);
  std::mt19937 random(23);
  for (int width : widths) {
    for (int height : {1, 2, 3, 4, 6}) {
      const std::vector<std::uint8_t> image = RandomImage(random, width, height);
      const bool whole = height == 6 && (width % 16 <= 2 || width > 80);
      AllowWideLanes(false);
      const Smoothed narrow = SmoothEveryWay(image, width, height, whole);
      AllowWideLanes(true);
      const Smoothed wide = SmoothEveryWay(image, width, height, whole);
      ASSERT_EQ(narrow.whole, wide.whole) << "BoxSmooth3x3 width " << width << " height " << height;
      ASSERT_EQ(narrow.rows, wide.rows) << "BoxSmoothRow width " << width << " height " << height;
      ASSERT_EQ(narrow.pairs, wide.pairs) << "BoxSmoothRows width " << width << " height " << height;
      // The two-row form equals two single rows on either path.
      for (int r = 0; r + 1 < height; ++r) {
        const std::size_t w = static_cast<std::size_t>(width);
        ASSERT_TRUE(
            std::equal(wide.rows.begin() + r * w, wide.rows.begin() + (r + 2) * w, wide.pairs.begin() + 2 * r * w))
            << "width " << width << " row " << r;
      }
    }
  }
  AllowWideLanes(true);
}

// Uniform images of every byte value: the mean of nine equal bytes is that byte on both paths.
TEST(BoxSmoothWide, EqualsNarrowPathOnUniformImages) {
  const int width = 75;
  const int height = 4;
  for (int value = 0; value < 256; ++value) {
    const std::vector<std::uint8_t> image(static_cast<std::size_t>(width) * height, static_cast<std::uint8_t>(value));
    AllowWideLanes(false);
    const Smoothed narrow = SmoothEveryWay(image, width, height, false);
    AllowWideLanes(true);
    const Smoothed wide = SmoothEveryWay(image, width, height, false);
    ASSERT_EQ(narrow.rows, wide.rows) << value;
    ASSERT_EQ(narrow.pairs, wide.pairs) << value;
    ASSERT_EQ(wide.rows, image) << value;
  }
  AllowWideLanes(true);
}

}  // namespace
}  // namespace Zelk
