#include "reconstruction/gray_code_decoder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace Zelk {
namespace {

TEST(GrayToBinary, ConvertsWordsOfEveryLength) {
  EXPECT_EQ(GrayToBinary(5, 3), 6u);
  EXPECT_EQ(GrayToBinary(13, 7), 9u);
  EXPECT_EQ(GrayToBinary(6, 6), 4u);
  // Every binary value of 11 bits survives the round trip through its Gray word.
  for (std::uint32_t v = 0; v < 2048; ++v) EXPECT_EQ(GrayToBinary(v ^ (v >> 1), 11), v);
}

TEST(GrayCodeDecoder, PlainThresholdingMostSignificantFirst) {
  GrayCodeDecoder decoder;
  decoder.params.num_bits = 3;
  const std::vector<std::uint8_t> images = {150, 50, 150};
  const double threshold = 100;
  std::uint32_t gray = 0, binary = 0;
  const int one = 1;
  decoder.Decode(images.data(), one, one, &threshold, &gray, &binary);
  EXPECT_EQ(gray, 5u);
  EXPECT_EQ(binary, 6u);
}

TEST(GrayCodeDecoder, RefusesBitCountsOutsideOneToEleven) {
  for (int bits : {12, 0}) {
    GrayCodeDecoder decoder;
    decoder.params.num_bits = bits;
    std::vector<std::uint8_t> images(12, 0);
    double threshold = 0;
    const int one = 1;
    try {
      decoder.Decode(images.data(), one, one, &threshold, nullptr, nullptr);
      ADD_FAILURE() << bits;
    } catch (const std::range_error& e) {
      EXPECT_STREQ(e.what(), "num_bit is out of range");
    }
  }
}

TEST(GrayCodeDecoder, ReliabilityDropsWeakestMargin) {
  GrayCodeDecoder decoder;
  decoder.params.num_bits = 4;
  const std::vector<std::uint8_t> images = {150, 60, 130, 20};
  const double threshold = 100;
  const int one = 1;
  decoder.Decode(images.data(), one, one, &threshold, nullptr, nullptr);
  double reliability = -1;
  decoder.ComputeReliability(&reliability, 0);
  EXPECT_DOUBLE_EQ(reliability, 0.5);
  // A side whose strongest margin does not clear the minimum contrast gives 0.
  decoder.ComputeReliability(&reliability, 50);
  EXPECT_DOUBLE_EQ(reliability, 0.0);
}

TEST(GrayCodeDecoder, RelativeModeRemovesSpecklesSmallerThanImageHeight) {
  // 2 bits over a 6 x 4 image. The last bit is on in the right half; the first bit is on
  // everywhere except one speckle pixel, which the clean-up must absorb.
  const int w = 6, h = 4;
  std::vector<std::uint8_t> images(2 * w * h, 0);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      images[r * w + c] = 200;
      images[w * h + r * w + c] = c >= 3 ? 200 : 0;
    }
  images[1 * w + 1] = 0;  // speckle in bit 0
  std::vector<double> threshold(w * h, 100);
  std::vector<std::uint32_t> gray(w * h), binary(w * h);
  GrayCodeDecoder decoder;
  decoder.params.binarize_mode = 2;
  decoder.params.num_bits = 2;
  decoder.Decode(images.data(), w, h, threshold.data(), gray.data(), binary.data());
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      // Plane 0 is "bit 0 differs from bit 1": on in the left half, off in the right half.
      const std::uint32_t expected = c >= 3 ? 1u : 2u;
      EXPECT_EQ(gray[r * w + c], expected) << r << "," << c;
      EXPECT_EQ(binary[r * w + c], GrayToBinary(expected, 2));
    }
}

TEST(GrayCodeDecoder, UnknownModeWritesNothing) {
  GrayCodeDecoder decoder;
  decoder.params.binarize_mode = 7;
  decoder.params.num_bits = 1;
  const std::uint8_t image = 200;
  const double threshold = 0;
  std::uint32_t gray = 99, binary = 99;
  const int one = 1;
  decoder.Decode(&image, one, one, &threshold, &gray, &binary);
  EXPECT_EQ(gray, 99u);
  EXPECT_EQ(binary, 99u);
}

}  // namespace
}  // namespace Zelk
