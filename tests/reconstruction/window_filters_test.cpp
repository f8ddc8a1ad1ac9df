/*
 * Runs the median, mean and kind-selected filters on tiny images whose results can be worked out
 * by hand. The cases separate whole windows from windows clipped at the border, check filtering in
 * place, and expect -2 for arguments the filters refuse.
 */
#include "reconstruction/window_filters.h"

#include <gtest/gtest.h>

#include <vector>

namespace Zelk {
namespace {

// 3 x 3 image 1 ... 9 with the centre raised to 90.
const std::vector<double> kImage = {1, 2, 3, 4, 90, 6, 7, 8, 9};

TEST(WindowFilters, MedianInteriorOnlyAndClipped) {
  std::vector<double> out(9, -1);
  // With the last argument true, only the centre pixel has a whole 3 x 3 window and is filtered;
  // the other eight are copied over the -1 fill.
  ASSERT_EQ(FPP_MedianFilter(kImage.data(), out.data(), 3, 3, 1, 1, true), 0);
  EXPECT_EQ(out, (std::vector<double>{1, 2, 3, 4, 6, 6, 7, 8, 9}));  // sorted 1 2 3 4 6 7 8 9 90
  ASSERT_EQ(FPP_MedianFilter(kImage.data(), out.data(), 3, 3, 1, 1, false), 0);
  EXPECT_EQ(out[0], 2);  // corner: 1 2 4 90, the lower median
  EXPECT_EQ(out[1], 3);  // edge: 1 2 3 4 6 90
}

TEST(WindowFilters, MeansInPlace) {
  std::vector<double> d = kImage;
  // The window is three wide and one high. At the centre (4 + 90 + 6) / 3 is 33.3; reading the
  // already written left pixel, 47, would give 47.7.
  ASSERT_EQ(FPP_MeanFilter(d.data(), d.data(), 3, 3, 1, 0, false), 0);
  EXPECT_DOUBLE_EQ(d[0], 1.5);
  EXPECT_DOUBLE_EQ(d[4], 100.0 / 3);  // from the source, not from the already written left pixel
  std::vector<std::uint8_t> b = {1, 2, 2, 10, 10, 10};
  ASSERT_EQ(FPP_MeanFilter8(b.data(), b.data(), 3, 2, 1, 0, false), 0);
  EXPECT_EQ(b, (std::vector<std::uint8_t>{2, 2, 2, 10, 10, 10}));  // 1.5 rounds up, 5/3 to 2
  EXPECT_EQ(FPP_MeanFilter(d.data(), d.data(), 3, 3, -1, 0, false), -2);
  EXPECT_EQ(FPP_MeanFilter(nullptr, d.data(), 3, 3, 1, 1, false), -2);
}

TEST(WindowFilters, ImageFilteringKinds) {
  const std::vector<std::uint8_t> image = {10, 10, 10, 10, 10, 200, 10, 10, 10, 10, 10, 10};  // 4 x 3
  std::vector<std::uint8_t> out(12);
  int kind = 0;
  ASSERT_EQ(FPP_ImageFiltering(image.data(), out.data(), 4, 3, &kind), 0);
  EXPECT_EQ(out[5], 31);  // (8 * 10 + 200) / 9 = 31.1
  EXPECT_EQ(out[6], 31);
  // The corner's clipped window would average (3 * 10 + 200) / 4 = 57, so 10 shows that the border
  // is not filtered.
  EXPECT_EQ(out[0], 10);
  // Kind 1 drops the single 200 among eight 10s, as a median does.
  kind = 1;
  ASSERT_EQ(FPP_ImageFiltering(image.data(), out.data(), 4, 3, &kind), 0);
  EXPECT_EQ(out[5], 10);
  EXPECT_EQ(out[4], 10);
  kind = 2;
  EXPECT_EQ(FPP_ImageFiltering(image.data(), out.data(), 4, 3, &kind), -2);
  EXPECT_EQ(FPP_ImageFiltering(image.data(), out.data(), 4, 3, nullptr), -2);
}

}  // namespace
}  // namespace Zelk
