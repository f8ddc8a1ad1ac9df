#include "reconstruction/box_smooth.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace Zelk {
namespace {

// The mean of the nine neighbours in single precision, rounded half up; the border copied.
std::vector<std::uint8_t> ReferenceSmooth(const std::vector<std::uint8_t>& image, int width, int height) {
  std::vector<std::uint8_t> out(image);
  for (int r = 1; r + 1 < height; ++r) {
    for (int c = 1; c + 1 < width; ++c) {
      int sum = 0;
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) sum += image[static_cast<std::size_t>((r + dr) * width + c + dc)];
      out[static_cast<std::size_t>(r * width + c)] = static_cast<std::uint8_t>(static_cast<float>(sum) / 9.0f + 0.5f);
    }
  }
  return out;
}

TEST(BoxSmoothRow, EqualsTheSinglePrecisionMeanAtEveryWidth) {
  // Widths around the lane count and the column blocks, so every tail and overlap is exercised.
  std::mt19937 random(5);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int width : {1,    2,    3,    4,    15,   16,   17,   18,   19,   33,   1024, 1025,
                    1026, 1027, 1040, 1041, 2050, 2448, 4096, 4097, 4098, 4099, 4115, 8200}) {
    const int height = 4;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(width) * height);
    for (auto& v : image) v = static_cast<std::uint8_t>(byte(random));
    // Saturated and dark patches reach the ends of the sum's range.
    for (int c = 0; c < width / 3; ++c)
      image[static_cast<std::size_t>(c)] = image[static_cast<std::size_t>(width + c)] =
          image[static_cast<std::size_t>(2 * width + c)] = 255;
    const std::vector<std::uint8_t> expected = ReferenceSmooth(image, width, height);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
    for (int r = 0; r < height; ++r) {
      BoxSmoothRow(image.data(), width, height, r, row.data());
      for (int c = 0; c < width; ++c)
        ASSERT_EQ(row[static_cast<std::size_t>(c)], expected[static_cast<std::size_t>(r * width + c)])
            << "width " << width << " row " << r << " column " << c;
    }
  }
}

TEST(BoxSmoothRow, RoundsEveryPossibleSumAsTheSinglePrecisionMean) {
  // A 3 x 3 image has one interior pixel; its sum takes every value from 0 to 9 * 255.
  std::vector<std::uint8_t> image(9);
  std::uint8_t row[3];
  for (int sum = 0; sum <= 9 * 255; ++sum) {
    int left = sum;
    for (auto& v : image) {
      v = static_cast<std::uint8_t>(left < 255 ? left : 255);
      left -= v;
    }
    BoxSmoothRow(image.data(), 3, 3, 1, row);
    ASSERT_EQ(row[1], static_cast<std::uint8_t>(static_cast<float>(sum) / 9.0f + 0.5f)) << "sum " << sum;
  }
}

}  // namespace
}  // namespace Zelk
