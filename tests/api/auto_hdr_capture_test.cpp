// The mean levels behind the HDR measurement: a region is cut to the frame before it is read.
#include "api/auto_hdr_capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace Zelk {
namespace {

TEST(MeanLevel, ReadsOnlyThePartOfTheRegionInsideTheFrame) {
  // 4 × 3 frame: the value of a pixel is 10 × its row + its column.
  const int width = 4;
  const int height = 3;
  std::vector<std::uint8_t> frame;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) frame.push_back(static_cast<std::uint8_t>(10 * y + x));
  }
  struct Case {
    const char* name;
    ROI roi;
    std::uint32_t mean;
  };
  const Case cases[] = {
      {"empty region: whole frame", ROI{0, 0, 0, 0}, 11},  // 138 / 12
      {"zero height", ROI{1, 1, 3, 0}, 11},
      {"inside", ROI{1, 1, 2, 2}, 16},                     // 11 12 21 22
      {"left and top outside", ROI{-2, -1, 3, 2}, 0},      // pixel (0, 0) only
      {"right and bottom beyond", ROI{2, 1, 10, 10}, 17},  // 12 13 22 23 -> 70 / 4
      {"wholly outside: whole frame", ROI{10, 10, 5, 5}, 11},
      {"negative size: whole frame", ROI{1, 1, -2, 2}, 11},
      {"huge region", ROI{-2147483647, -2147483647, 2147483647, 2147483647}, 11},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MeanLevel(frame.data(), width, height, c.roi), c.mean) << c.name;
  }
}

}  // namespace
}  // namespace Zelk
