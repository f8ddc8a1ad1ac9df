#include "camera/bayer_kernels.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "bayer_tiles.h"

namespace Zelk {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A linear ramp 10 + 10x + 40y, 4 × 4: interpolation gives the ramp back inside, and the mirrored
// edges show in the border pixels.
const Bytes kRamp = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};

std::array<int, 3> BgrAt(const Bytes& bgr, int width, int x, int y) {
  const std::size_t i = 3 * (static_cast<std::size_t>(y) * width + x);
  return {bgr[i], bgr[i + 1], bgr[i + 2]};
}

TEST(BayerToBgr, RampTileInsideAndAtEveryEdge) {
  Bytes bgr(3 * 16, 0);
  BayerToBgr(kRamp.data(), 4, 4, bgr.data());
  struct Pixel {
    int x, y;
    std::array<int, 3> bgr;
  } pixels[] = {
      {1, 1, {60, 60, 60}},     // blue site: green and red from its neighbours
      {2, 1, {70, 70, 70}},     // green site of a blue row
      {1, 2, {100, 100, 100}},  // green site of a red row
      {2, 2, {110, 110, 110}},  // red site
      {0, 0, {60, 35, 10}},     // corner red site: the mirrored neighbours are (1, 0), (0, 1), (1, 1)
      {3, 0, {80, 40, 30}},     // green site at the right edge of a red row
      {0, 3, {140, 130, 90}},   // green site at the left edge of the last (blue) row
      {3, 3, {160, 135, 110}},  // corner blue site
  };
  for (const Pixel& p : pixels) EXPECT_EQ(BgrAt(bgr, 4, p.x, p.y), p.bgr) << p.x << "," << p.y;
}

TEST(BayerToBgr, MeansRoundHalfUp) {
  const Bytes tile = {0, 0, 1, 0, 0, 0, 2, 0, 0};
  Bytes bgr(27, 0);
  BayerToBgr(tile.data(), 3, 3, bgr.data());
  EXPECT_EQ(BgrAt(bgr, 3, 1, 1), (std::array<int, 3>{0, 0, 1}));  // red = mean(mean(0, 2), mean(1, 0)) = 1
  EXPECT_EQ(BgrAt(bgr, 3, 1, 0), (std::array<int, 3>{0, 0, 1}));  // red = mean(0, 1), blue = mean(0, 0)
}

TEST(BayerToBgr, FlatColourStaysFlatAtEverySizeAndEdge) {
  for (const auto& size : {std::make_pair(1, 1), std::make_pair(2, 2), std::make_pair(3, 5), std::make_pair(7, 4),
                           std::make_pair(64, 3), std::make_pair(33, 17)}) {
    const int w = size.first, h = size.second;
    const Bytes bayer = Testing::FlatBayer(w, h, 200, 100, 50);
    Bytes bgr(3 * bayer.size() + 1, 7);
    BayerToBgr(bayer.data(), w, h, bgr.data());
    Bytes rgb(3 * bayer.size(), 0);
    BayerToRgb(bayer.data(), w, h, rgb.data());
    if (w == 1 || h == 1) {
      // A single row or column holds no sample of one colour; the frame is still written and no further.
      EXPECT_EQ(bgr.back(), 7);
      continue;
    }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        ASSERT_EQ(BgrAt(bgr, w, x, y), (std::array<int, 3>{50, 100, 200})) << w << "x" << h << " at " << x << "," << y;
        ASSERT_EQ(BgrAt(rgb, w, x, y), (std::array<int, 3>{200, 100, 50})) << w << "x" << h << " at " << x << "," << y;
      }
    }
    EXPECT_EQ(bgr.back(), 7);
  }
}

TEST(BayerToMono, BinomialMeanOfTheMosaic) {
  Bytes mono(16, 0);
  BayerToMono(kRamp.data(), 4, 4, mono.data());
  EXPECT_EQ(mono[1 * 4 + 1], 60);  // a ramp is its own mean inside
  EXPECT_EQ(mono[2 * 4 + 2], 110);
  // Corner: rows (20 + 2·10 + 20 + 2) >> 2 = 15 and (60 + 2·50 + 60 + 2) >> 2 = 55, then
  // (55 + 2·15 + 55 + 2) >> 2 = 35.
  EXPECT_EQ(mono[0], 35);
}

TEST(BayerToMono, FlatColourWeighsRedGreenBlueOneTwoOne) {
  for (const auto& size : {std::make_pair(2, 2), std::make_pair(5, 3), std::make_pair(40, 9)}) {
    const Bytes bayer = Testing::FlatBayer(size.first, size.second, 200, 100, 50);
    Bytes mono(bayer.size() + 1, 7);
    BayerToMono(bayer.data(), size.first, size.second, mono.data());
    for (std::size_t i = 0; i < bayer.size(); ++i) ASSERT_EQ(mono[i], 113) << i;  // (200 + 2·100 + 50) / 4, rounded up
    EXPECT_EQ(mono.back(), 7);
  }
}

TEST(FillFromBayer, GreenPlaneOfAFourByTwoFrame) {
  Bytes frame = {10, 20, 90, 40, 50, 0, 71, 80};
  FillGreenFromBayer(2, 4, frame.data());
  EXPECT_EQ(frame, (Bytes{10, 20, 30, 40, 50, 60, 71, 80}));
}

TEST(FillFromBayer, RedPlaneOfAThreeByThreeFrame) {
  Bytes frame = {10, 99, 31, 7, 7, 7, 70, 0, 91};
  FillRedFromBayer(3, 3, frame.data());
  // Row 0 and row 2: column 1 from its neighbours; row 1 from the rows above and below.
  EXPECT_EQ(frame, (Bytes{10, 20, 31, 40, 50, 61, 70, 80, 91}));
}

TEST(FillFromBayer, BluePlaneOfAFrameThreeRowsHighOnlyRunsAcross) {
  Bytes frame = {1, 2, 3, 4, 5, 6, 200, 9, 11, 12, 13, 14};
  FillBlueFromBayer(3, 4, frame.data());
  EXPECT_EQ(frame, (Bytes{1, 2, 3, 4, 5, 6, 7, 9, 11, 12, 13, 14}));
}

TEST(FillFromBayer, BluePlaneFillsEvenRowsFromTheRowsAround) {
  Bytes frame = {1, 1, 1, 1, 0, 10, 0, 20, 9, 9, 9, 9, 0, 30, 0, 41, 5, 5, 5, 5};
  FillBlueFromBayer(5, 4, frame.data());
  const Bytes expected = {1, 1,  1,  1,   // row 0 stays raw
                          0, 10, 15, 20,  // column 0 of odd rows stays raw
                          0, 20, 25, 30,  // row 2 from rows 1 and 3
                          0, 30, 35, 41,  //
                          5, 5,  5,  5};  // h is odd: the last row stays raw
  EXPECT_EQ(frame, expected);
}

TEST(FillFromBayer, MeansRoundDownAndThreeColumnsFillOnlyTheBlueSites) {
  Bytes frame = {5, 6, 7, 255, 9, 0};
  FillGreenFromBayer(2, 3, frame.data());
  EXPECT_EQ(frame, (Bytes{5, 6, 7, 255, 127, 0}));
}

TEST(FillFromBayer, ATwoByTwoFrameKeepsItsRawValuesInEveryPlane) {
  const Bytes raw = {1, 2, 3, 4};
  for (auto fill : {FillGreenFromBayer, FillRedFromBayer, FillBlueFromBayer}) {
    Bytes frame = raw;
    fill(2, 2, frame.data());
    EXPECT_EQ(frame, raw);
  }
}

// The plane rules pixel by pixel, in place, with the sites named by colour.
enum class Plane { kRed, kGreen, kBlue };

Bytes ReferencePlane(Bytes f, int w, int h, Plane plane) {
  auto at = [&](int x, int y) -> std::uint8_t& { return f[static_cast<std::size_t>(y) * w + x]; };
  auto across = [&](int x, int y) { at(x, y) = static_cast<std::uint8_t>((at(x - 1, y) + at(x + 1, y)) / 2); };
  auto down = [&](int x, int y) { at(x, y) = static_cast<std::uint8_t>((at(x, y - 1) + at(x, y + 1)) / 2); };
  for (int y = 0; y < h; ++y) {
    for (int x = 1; x <= w - 2; ++x) {
      const bool red_site = y % 2 == 0 && x % 2 == 0, blue_site = y % 2 == 1 && x % 2 == 1;
      const bool green_site = !red_site && !blue_site;
      if (plane == Plane::kGreen && (blue_site || (red_site && x >= 2))) across(x, y);
      if (plane == Plane::kRed && green_site && y % 2 == 0) across(x, y);
      if (plane == Plane::kBlue && green_site && y % 2 == 1 && x >= 2) across(x, y);
    }
  }
  for (int y = plane == Plane::kRed ? 1 : 2; plane != Plane::kGreen && y <= h - 2; y += 2) {
    for (int x = 0; x < w; ++x) down(x, y);
  }
  return f;
}

TEST(FillFromBayer, MatchesThePixelRulesAtEverySizeParity) {
  std::uint32_t seed = 12345;
  for (const auto& size :
       {std::make_pair(1, 1), std::make_pair(2, 3), std::make_pair(3, 2), std::make_pair(4, 4), std::make_pair(5, 7),
        std::make_pair(37, 6), std::make_pair(64, 9), std::make_pair(71, 10)}) {
    const int w = size.first, h = size.second;
    Bytes raw(static_cast<std::size_t>(w) * h);
    for (auto& b : raw) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    const struct {
      Plane plane;
      void (*fill)(int, int, std::uint8_t*);
    } planes[] = {
        {Plane::kRed, FillRedFromBayer}, {Plane::kGreen, FillGreenFromBayer}, {Plane::kBlue, FillBlueFromBayer}};
    for (const auto& p : planes) {
      Bytes frame = raw;
      p.fill(h, w, frame.data());
      EXPECT_EQ(frame, ReferencePlane(raw, w, h, p.plane)) << w << "x" << h << " plane " << static_cast<int>(p.plane);
    }
  }
}

}  // namespace
}  // namespace Zelk
