/*
 * Feeds small hand-made frames to the conversions that turn labels, window sums and
 * three-component pixels into 8-bit pictures, and compares the output bytes. A frame is a row and
 * column count plus the input vectors a conversion needs, and the caller passes the output buffer
 * together with its size. Conversions return false when sizes, map numbers or the divisor do not
 * fit, and the tests prefill buffers to show that nothing is written then. Much of the expected
 * data follows from truncating towards zero and keeping the low byte.
 */
#include "debugview/visual_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace Zelk::DebugView {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Sets just the dimensions; the vectors stay empty, so each test has to supply the inputs its
// conversion reads.
VisualSource Frame(int rows, int cols) {
  VisualSource source;
  source.rows = rows;
  source.cols = cols;
  return source;
}

// One pixel per c value in component `component`, the others 0.
VisualSource Row(const std::vector<double>& values, int component) {
  VisualSource source = Frame(1, static_cast<int>(values.size()));
  for (double v : values) {
    std::array<double, 3> t{0, 0, 0};
    t[component] = v;
    source.triples.push_back(t);
  }
  return source;
}

TEST(VisualSourceTest, LabelsOneToThreeArePrimaryColoursAndEveryOtherLabelStaysBlack) {
  VisualSource source = Frame(1, 7);
  source.label_map = {0, 1, 2, 3, 4, -1, 1000};
  std::vector<std::uint8_t> rgb(7 * 3, 0xAA);  // exactly the picture: a stray write would leave it
  ASSERT_TRUE(source.LabelsToRgb(rgb.data(), rgb.size()));
  const std::vector<std::uint8_t> expected = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(rgb, expected);
}

TEST(VisualSourceTest, WindowMeansDivideByTheWindowAreaAndKeepTheLowByte) {
  VisualSource source = Frame(1, 4);
  source.labels = {7, 8};
  source.window_radius = 1;
  // Radius 1 gives a 3 by 3 window, so sums are divided by 9: -9 becomes -1 with low byte 255, and
  // 2304 becomes 256 with low byte 0. The maps lie one after another, four sums apiece, so map 1
  // begins at the fifth.
  source.window_sums = {9, 18, -9, 256 * 9, /* map 1 */ 27, 0, 9 * 300, 8};
  std::vector<std::uint8_t> gray(4);
  ASSERT_TRUE(source.WindowMeanToGray(gray.data(), gray.size(), 0));
  EXPECT_EQ(gray, (std::vector<std::uint8_t>{1, 2, 255, 0}));
  ASSERT_TRUE(source.WindowMeanToGray(gray.data(), gray.size(), 1));
  EXPECT_EQ(gray, (std::vector<std::uint8_t>{3, 0, 300 - 256, 0}));
}

TEST(VisualSourceTest, WindowMeansRefuseLabelNumbersOutsideTheMapsAndShortInput) {
  VisualSource source = Frame(1, 2);
  source.labels = {1};
  source.window_sums = {5, 6};
  std::vector<std::uint8_t> gray = {42, 42};
  // The argument is a position in labels and not a label value: 1 is refused here although a label
  // with the value 1 exists.
  for (int k : {1, 2, -1, std::numeric_limits<int>::min()}) {
    EXPECT_FALSE(source.WindowMeanToGray(gray.data(), gray.size(), k)) << k;
  }
  source.labels = {1, 2};  // a second map is named but its sums are missing
  // Two maps of two pixels need four sums and there are two, so position 1 is valid but has no
  // data behind it.
  EXPECT_FALSE(source.WindowMeanToGray(gray.data(), gray.size(), 1));
  EXPECT_EQ(gray, (std::vector<std::uint8_t>{42, 42}));
}

TEST(VisualSourceTest, AWindowWiderThanAnySumGivesZeroInsteadOfOverflowing) {
  VisualSource source = Frame(1, 2);
  source.labels = {1};
  source.window_sums = {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()};
  std::vector<std::uint8_t> gray(2, 42);
  // Radius 23170 gives a side of 46341 and an area of 2147488281, just above the largest 32-bit
  // sum, so the quotients are 0. For the largest radius the side is 2^33 - 1, whose square no
  // longer fits 64 bits.
  for (std::uint32_t radius : {23170u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    source.window_radius = radius;
    ASSERT_TRUE(source.WindowMeanToGray(gray.data(), gray.size(), 0));
    EXPECT_EQ(gray, (std::vector<std::uint8_t>{0, 0})) << radius;
  }
}

TEST(VisualSourceTest, ComponentTwoTruncatesItsScaledValueToTheLowByte) {
  // 256.5 is cut to 256 and wraps to 0, while -1.5 is cut to -1 and wraps to 255.
  VisualSource source = Row({255.9, 256.5, -1.5, 0.99, kNaN, kInf, -kInf, 1e300}, 2);
  source.scale = 1;
  std::vector<std::uint8_t> gray(8);
  ASSERT_TRUE(source.Component2ToGray(gray.data(), gray.size()));
  // NaN gives 0; values beyond the 32-bit range saturate, so +inf shows as 255 and -inf as 0.
  EXPECT_EQ(gray, (std::vector<std::uint8_t>{255, 0, 255, 0, 0, 255, 0, 255}));
}

TEST(VisualSourceTest, ComponentZeroScalesByScaleFactorAndMultiplierWithoutClamping) {
  VisualSource source = Row({10.0, 100.0, -0.25, kNaN}, 0);
  source.scale = 2;
  source.factor = 0.5;
  // The factors multiply to 2 * 0.5 * 3 = 3, so 100 gives 300 and wraps to 44. -0.25 gives -0.75,
  // which truncates to 0; rounding down would give -1 and show as 255.
  source.multiplier = 3;  // s = 3
  std::vector<std::uint8_t> gray(4);
  ASSERT_TRUE(source.Component0ToGray(gray.data(), gray.size()));
  EXPECT_EQ(gray, (std::vector<std::uint8_t>{30, 300 - 256, 0, 0}));
}

TEST(VisualSourceTest, ComponentOneIsClampedAboveOnly) {
  // 256 is held at 255 here instead of wrapping to 0. There is no lower clamp: -1 keeps its low
  // byte 255, and -inf saturates to the smallest 32-bit integer, whose low byte is 0.
  VisualSource source = Row({100.0, 256.0, -1.0, 1e300, kInf, -kInf, kNaN}, 1);
  source.scale = 1;
  source.factor = 1.0;
  source.multiplier = 1;
  std::vector<std::uint8_t> gray(7);
  ASSERT_TRUE(source.Component1ToGray(gray.data(), gray.size()));
  EXPECT_EQ(gray, (std::vector<std::uint8_t>{100, 255, 255, 255, 255, 0, 0}));
}

TEST(VisualSourceTest, BandsFollowIndexLevelAndProductRules) {
  VisualSource source = Frame(1, 4);
  source.band_divisor = 2;
  source.band_numerator = 100;
  source.index_min = 0;
  source.index_max = 10;
  source.level_max = 50;
  // index_max caps m at 10 and level_max caps r at 50. The second pixel's ratio equals the
  // threshold and is kept, while the third one falls below it and its level becomes 0.
  source.triples = {
      {1, 1, 2},     // m = trunc((50 - 2) / 2) = 24 -> 10; r = trunc(100 / 22) = 4; product trunc(4 * 10 * 1)
      {10, 10, 50},  // m = 0; r = 2 (not below b); product 0
      {30, 30, 60},  // m = trunc(-10 / 60) = 0; r = 1 below b: level 0, product 0
      {0, 0, 0},     // l = 0: m from +inf saturates to 10; r from +inf to 50; product 0
  };
  std::vector<std::uint8_t> levels(4), indices(4), products(4);
  ASSERT_TRUE(source.ComponentBands(levels.data(), indices.data(), products.data(), 4));
  EXPECT_EQ(levels, (std::vector<std::uint8_t>{4, 2, 0, 50}));
  EXPECT_EQ(indices, (std::vector<std::uint8_t>{10, 0, 0, 10}));
  EXPECT_EQ(products, (std::vector<std::uint8_t>{40, 0, 0, 0}));
}

TEST(VisualSourceTest, BandsWithoutADivisorAreRefused) {
  // One pixel and outputs of size 1 fit together, so the refusal is due to the divisor that was
  // left unset.
  VisualSource source = Row({1.0}, 0);
  std::uint8_t a = 7, b = 7, c = 7;
  EXPECT_FALSE(source.ComponentBands(&a, &b, &c, 1));
  EXPECT_EQ(a + b + c, 21);
}

TEST(VisualSourceTest, AnEmptyFrameWritesNothingAndBadSizesAreRefused) {
  std::uint8_t untouched[3] = {9, 9, 9};
  // Zero rows make zero pixels, which counts as success with an output size of 0.
  VisualSource empty = Frame(0, 5);
  empty.scale = 1;
  empty.band_divisor = 1;
  EXPECT_TRUE(empty.LabelsToRgb(untouched, 0));
  EXPECT_TRUE(empty.Component2ToGray(untouched, 0));
  EXPECT_TRUE(empty.ComponentBands(untouched, untouched, untouched, 0));
  EXPECT_EQ(untouched[0] + untouched[1] + untouched[2], 27);

  VisualSource negative = Frame(-1, 3);
  // Three pixels and an output of three are present, so the negative row count is what gets
  // refused.
  negative.triples.resize(3);
  EXPECT_FALSE(negative.Component0ToGray(untouched, 3));

  // Four pixels are declared but three are supplied; the output sizes 4 and 12 are right, which
  // isolates the input check.
  VisualSource short_input = Frame(2, 2);
  short_input.triples.resize(3);
  short_input.label_map.resize(3);
  EXPECT_FALSE(short_input.Component1ToGray(untouched, 4));
  EXPECT_FALSE(short_input.LabelsToRgb(untouched, 12));

  // The reverse case: the input is complete, but two pixels need 2 grey or 6 colour bytes and the
  // buffers are one short.
  VisualSource short_output = Row({1, 2}, 2);
  short_output.label_map = {1, 1};
  EXPECT_FALSE(short_output.Component2ToGray(untouched, 1));
  EXPECT_FALSE(short_output.LabelsToRgb(untouched, 5));
}

TEST(VisualSourceTest, TheWindowSumsAreReachedThroughTheirAddress) {
  VisualSource source;
  // Writing through the returned pointer must change the member itself, not a copy.
  source.GetWindowSums()->assign({1, 2, 3});
  EXPECT_EQ(source.window_sums, (std::vector<std::int32_t>{1, 2, 3}));
}

}  // namespace
}  // namespace Zelk::DebugView
