#include "reconstruction/epipolar_match.h"

#include <gtest/gtest.h>

#include <vector>

namespace Zelk {
namespace {

constexpr double kInvalid = 1000.0;

TEST(SamplePhase, PicksTheAgreeingDiagonalWhenTheRowsDisagree) {
  // P = 80, width 1280: tolerance 0.125.
  const int w = 1280, h = 2;
  std::vector<double> phase(static_cast<std::size_t>(w) * h, kInvalid);
  phase[0] = 10.0;      // upper left
  phase[1] = 10.2;      // upper right
  phase[w] = 10.1;      // lower left
  phase[w + 1] = 10.3;  // lower right
  double value = 0;
  ASSERT_TRUE(SamplePhase(phase.data(), w, h, 80, 0.5, 0.5, &value));
  EXPECT_NEAR(value, 10.15, 1e-12);
}

TEST(SamplePhase, Cases) {
  const int w = 1280, h = 2;
  struct Case {
    double ul, ur, ll, lr, x, y;
    bool ok;
    double expected;
  };
  const Case cases[] = {
      {10.0, 10.1, 10.05, 10.15, 0.25, 0.5, true, 10.05},   // bilinear
      {10.0, 10.1, 10.2, 10.3, 0.5, 0.5, false, 0},         // rows differ by the tolerance or more
      {10.0, kInvalid, 12.0, 10.1, 0.5, 0.5, true, 10.05},  // upper left with lower right
      {kInvalid, kInvalid, kInvalid, 10.0, 0.5, 0.5, false, 0},
      {10.0, 10.0, 10.0, 10.0, 1279.5, 0.5, false, 0},  // the right neighbours are outside the map
      {-0.5, 0.0, 0.0, 0.0, 0.5, 0.5, true, 0.0},       // a negative value is not usable
  };
  for (const Case& c : cases) {
    std::vector<double> phase(static_cast<std::size_t>(w) * h, kInvalid);
    phase[0] = c.ul;
    phase[1] = c.ur;
    phase[w] = c.ll;
    phase[w + 1] = c.lr;
    double value = -1;
    EXPECT_EQ(SamplePhase(phase.data(), w, h, 80, c.x, c.y, &value), c.ok) << c.ul << " " << c.x;
    if (c.ok) {
      EXPECT_NEAR(value, c.expected, 1e-12);
    }
  }
}

// A row whose phase rises by 0.1 per column from column `first`, 1000 before it.
std::vector<double> Ramp(int width, int first, double start) {
  std::vector<double> row(width, kInvalid);
  for (int c = first; c < width; ++c) row[c] = start + 0.1 * (c - first);
  return row;
}

TEST(BuildPhaseBins, ListsColumnsByBinAndPutsPIntoTheLast) {
  const int w = 8;
  const std::vector<double> row = {kInvalid, 80.0, 0.0, 0.3, 0.32, 79.9, -1.0, 40.0};
  std::vector<std::int32_t> offsets(257), columns(w);
  BuildPhaseBins(row.data(), w, 1, 80, offsets.data(), columns.data());
  auto bin = [&](int b) { return std::vector<int>(columns.begin() + offsets[b], columns.begin() + offsets[b + 1]); };
  EXPECT_EQ(bin(255), (std::vector<int>{1, 5}));
  EXPECT_EQ(bin(0), (std::vector<int>{2, 3}));
  EXPECT_EQ(bin(1), (std::vector<int>{4}));
  EXPECT_EQ(bin(128), (std::vector<int>{7}));
  EXPECT_EQ(offsets[256], 6);
}

TEST(SubpixelColumn, BlendsTheBracketsOfBothRows) {
  const int w = 400, h = 10;
  std::vector<double> rect(static_cast<std::size_t>(w) * h, kInvalid);
  // Row 7: column 100 has phase 10.0, 101 has 10.1. Row 8: 10.05 lies at column 100.7.
  const std::vector<double> r7 = Ramp(w, 0, 0.0);
  std::vector<double> r8(w);
  for (int c = 0; c < w; ++c) r8[c] = 0.1 * (c - 0.2);
  r8[0] = kInvalid;
  std::copy(r7.begin(), r7.end(), rect.begin() + 7 * w);
  std::copy(r8.begin(), r8.end(), rect.begin() + 8 * w);
  std::vector<std::int32_t> offsets(static_cast<std::size_t>(h) * 257), columns(static_cast<std::size_t>(w) * h);
  BuildPhaseBins(rect.data(), w, h, 80, offsets.data(), columns.data());
  const PhaseBins bins{offsets.data(), columns.data()};
  double column = 0;
  ASSERT_TRUE(SubpixelColumn(10.05, 7.0, 80, h, w, rect.data(), bins, &column));
  EXPECT_NEAR(column, 100.5, 1e-9);
  ASSERT_TRUE(SubpixelColumn(10.05, 7.25, 80, h, w, rect.data(), bins, &column));
  EXPECT_NEAR(column, 100.5 * 0.75 + 100.7 * 0.25, 1e-9);
  EXPECT_FALSE(SubpixelColumn(10.05, 9.5, 80, h, w, rect.data(), bins, &column));   // row 10 is outside
  EXPECT_FALSE(SubpixelColumn(10.05, -0.5, 80, h, w, rect.data(), bins, &column));  // row -1 is outside
  EXPECT_FALSE(SubpixelColumn(10.05, 2.0, 80, h, w, rect.data(), bins, &column));   // nothing in row 2
}

TEST(FindBracketColumns, LooksJustOutsideTheBinAndNeverUsesColumnZero) {
  const int w = 400;
  const std::vector<double> row = Ramp(w, 0, 0.0);  // column c has phase 0.1 c
  // Bin 2 of P = 80 holds phases 0.625 ... 0.9375: columns 7, 8, 9.
  std::vector<std::int32_t> bin = {7, 8, 9};
  int below = -2, at_least = -2;
  FindBracketColumns(0.62, 80, row.data(), w, bin.data(), 3, &below, &at_least);
  EXPECT_EQ(below, 6);  // just before the bin
  EXPECT_EQ(at_least, 7);
  FindBracketColumns(0.95, 80, row.data(), w, bin.data(), 3, &below, &at_least);
  EXPECT_EQ(below, 9);
  EXPECT_EQ(at_least, 10);  // just after the bin
  // Phase 0.05 lies between columns 0 and 1, but column 0 never takes part in a bracket.
  std::vector<std::int32_t> first_bin = {0, 1, 2, 3};
  FindBracketColumns(0.05, 80, row.data(), w, first_bin.data(), 4, &below, &at_least);
  EXPECT_EQ(below, -1);
  EXPECT_EQ(at_least, 1);
  // Too far from phi (tolerance 2P / width = 0.4): no bracket.
  std::vector<std::int32_t> far = {30};
  FindBracketColumns(2.0, 80, row.data(), w, far.data(), 1, &below, &at_least);
  EXPECT_EQ(below, -1);
  EXPECT_EQ(at_least, -1);
}

}  // namespace
}  // namespace Zelk
