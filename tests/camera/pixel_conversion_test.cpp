/*
 * Runs the pixel conversions over small flat-coloured Bayer frames and compares the bytes they
 * write with known colours or with the single-frame kernels. Frames lie back to back in one
 * buffer, so the multi-frame tests cut the result into planes of one frame each. The refusal tests
 * fill the destination with 7 beforehand, which makes a stray write visible, and hold a log
 * capture across the calls to find the message. Sizes are passed beside the pointers, so a test
 * can state a wrong size while the memory behind it stays large enough.
 */
#include "camera/pixel_conversion.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "bayer_tiles.h"
#include "camera/bayer_kernels.h"
#include "support/log_capture.h"

namespace Zelk {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Both sides are even, so a frame holds whole 2x2 Bayer tiles, three across and two down. One
// frame is 24 bytes raw or as a plane and 72 bytes as BGR or RGB.
constexpr int kW = 6;
constexpr int kH = 4;
constexpr std::size_t kPixels = kW * kH;

// Three frames of different flat colours back to back.
Bytes ThreeFrames() {
  Bytes frames;
  // Each colour is red, green, blue. They differ in every channel, so a plane taken from the wrong
  // frame or the wrong channel does not match.
  for (const auto& c : {std::array<int, 3>{200, 100, 50}, {10, 20, 30}, {90, 0, 255}}) {
    const Bytes f = Testing::FlatBayer(kW, kH, c[0], c[1], c[2]);
    frames.insert(frames.end(), f.begin(), f.end());
  }
  return frames;
}

TEST(ConvertPixelType, BayerToEachLayoutAndMonoCopy) {
  const Bytes bayer = Testing::FlatBayer(kW, kH, 200, 100, 50);
  Bytes bgr(3 * kPixels), rgb(3 * kPixels), mono(kPixels), copy(kPixels);
  ASSERT_TRUE(
      ConvertPixelType(bayer.data(), bayer.size(), PixelType_BayerRG8, bgr.data(), bgr.size(), PixelType_BGR8, kW, kH));
  ASSERT_TRUE(
      ConvertPixelType(bayer.data(), bayer.size(), PixelType_BayerRG8, rgb.data(), rgb.size(), PixelType_RGB8, kW, kH));
  ASSERT_TRUE(ConvertPixelType(bayer.data(), bayer.size(), PixelType_BayerRG8, mono.data(), mono.size(),
                               PixelType_Mono8, kW, kH));
  // The same bytes are declared Mono8 on both sides here, which must copy them unchanged instead
  // of interpolating.
  ASSERT_TRUE(
      ConvertPixelType(bayer.data(), bayer.size(), PixelType_Mono8, copy.data(), copy.size(), PixelType_Mono8, kW, kH));
  EXPECT_EQ((Bytes{bgr[0], bgr[1], bgr[2]}), (Bytes{50, 100, 200}));
  // Bytes 3 to 5 are the second pixel, in the reverse order of the BGR result.
  EXPECT_EQ((Bytes{rgb[3], rgb[4], rgb[5]}), (Bytes{200, 100, 50}));
  // The value fits the mean of a tile, which has two greens: (200 + 2 * 100 + 50) / 4 = 112.5,
  // rounded up. The weighted luminance of the same colour would be 124.
  EXPECT_EQ(mono, Bytes(kPixels, 113));
  EXPECT_EQ(copy, bayer);
}

TEST(ConvertPixelType, RefusesUnsupportedPairs) {
  const Bytes src(3 * kPixels, 1);
  Bytes dst(3 * kPixels, 7);
  LogCapture log;
  // The stated sizes fit the types, 24 bytes in and 72 out, so only the pair of types can cause
  // the refusal.
  EXPECT_FALSE(ConvertPixelType(src.data(), kPixels, PixelType_Mono8, dst.data(), dst.size(), PixelType_BGR8, kW, kH));
  EXPECT_FALSE(
      ConvertPixelType(src.data(), src.size(), PixelType_BGR8, dst.data(), dst.size(), PixelType_RGB8, kW, kH));
  EXPECT_EQ(dst, Bytes(3 * kPixels, 7));
  EXPECT_TRUE(log.Mentions("ConvertPixelType:Failed to convert pixeltype from 17301505 to 35127317"));
}

// Every conversion refuses blocks that do not hold exactly the frames asked for, and writes nothing.
struct SizeCase {
  // Added to the failure messages, since all cases share the same three expectations.
  const char* what;
  // Gets the good frame and a 72-byte destination, and returns what the conversion returned.
  std::function<bool(const Bytes&, Bytes&)> convert;
};

TEST(PixelConversion, MismatchedSizesRefuseAndWriteNothing) {
  const Bytes frame = Testing::FlatBayer(kW, kH, 200, 100, 50);
  // 25 bytes, one more than a frame. The lambdas below capture it by reference.
  Bytes long_frame = frame;
  long_frame.push_back(0);
  const SizeCase cases[] = {
      {"short source",
       [&](const Bytes& f, Bytes& d) {
         // States 23 bytes although 24 are there.
         return ConvertPixelType(f.data(), f.size() - 1, PixelType_BayerRG8, d.data(), 3 * kPixels, PixelType_BGR8, kW,
                                 kH);
       }},
      {"long source (a frame of another size)",
       [&](const Bytes&, Bytes& d) {
         return ConvertPixelType(long_frame.data(), long_frame.size(), PixelType_BayerRG8, d.data(), 3 * kPixels,
                                 PixelType_BGR8, kW, kH);
       }},
      {"destination one frame short",
       [&](const Bytes& f, Bytes& d) {
         // BGR needs 72 bytes and only 24 are stated. The buffer really has 72, so an overrun
         // would change its 7s instead of leaving the memory.
         return ConvertPixelType(f.data(), f.size(), PixelType_BayerRG8, d.data(), kPixels, PixelType_BGR8, kW, kH);
       }},
      {"negative width",
       [&](const Bytes& f, Bytes& d) {
         // The product of -6 and -4 is 24, the size of the source, so a check of the product alone
         // would not notice the signs.
         return ConvertPixelType(f.data(), f.size(), PixelType_BayerRG8, d.data(), d.size(), PixelType_Mono8, -kW, -kH);
       }},
      {"sizes that overflow",
       [&](const Bytes& f, Bytes& d) {
         // Height, width and frame count multiply to about 2^93, more than 64 bits hold, so a
         // wrapped product could not be trusted for the comparison.
         return ConvertBayerToOneChannel_Interpolation_BaslerMethod(0x7fffffff, 0x7fffffff, PixelFormat_Red, f.data(),
                                                                    f.size(), d.data(), d.size(), 0x7fffffff);
       }},
      {"plane destination short",
       [&](const Bytes& f, Bytes& d) {
         return ConvertBayerToOneChannel_Interpolation_BaslerMethod(kH, kW, PixelFormat_Green, f.data(), f.size(),
                                                                    d.data(), kPixels - 1, 1);
       }},
      {"two frames asked of one",
       [&](const Bytes& f, Bytes& d) {
         // The destination fits two planes, which leaves the 24-byte source as the only mismatch.
         return ConvertBayerToOneChannel_Interpolation_BaslerMethod(kH, kW, PixelFormat_Mono, f.data(), f.size(),
                                                                    d.data(), 2 * kPixels, 2);
       }},
      {"work buffer short",
       [&](const Bytes& f, Bytes& d) {
         // 71 bytes, one less than the RGB triples of a single frame take.
         Bytes work(3 * kPixels - 1);
         return ConvertBayerToOneChannel_HikMethod(kH, kW, PixelFormat_Red, PixelType_BayerRG8, f.data(), f.size(),
                                                   work.data(), work.size(), d.data(), kPixels, 1);
       }},
      {"Daheng frame of another size",
       [&](const Bytes&, Bytes& d) {
         return ConvertDahengFrame(kH, kW, long_frame.data(), long_frame.size(), PixelFormat_Blue, d.data(), kPixels);
       }},
  };
  for (const SizeCase& c : cases) {
    // Made anew for each case, so bytes written by one case cannot show up in the next.
    Bytes dst(3 * kPixels, 7);
    LogCapture log;
    EXPECT_FALSE(c.convert(frame, dst)) << c.what;
    EXPECT_EQ(dst, Bytes(3 * kPixels, 7)) << c.what;
    // A refusal must also leave a log record; the text is not compared here.
    EXPECT_FALSE(log.Records().empty()) << c.what;
  }
}

TEST(BaslerMethod, PlanesOfEveryFrameMatchTheSingleFrameKernels) {
  const Bytes frames = ThreeFrames();
  for (const PixelFormat channel : {PixelFormat_Mono, PixelFormat_Red, PixelFormat_Green, PixelFormat_Blue}) {
    // One byte per pixel in and out, so three planes take as many bytes as three raw frames.
    Bytes planes(frames.size(), 0);
    // Height comes before width here, while ConvertPixelType takes width first. Swapped values
    // would still pass a size check, as the product is the same.
    ASSERT_TRUE(ConvertBayerToOneChannel_Interpolation_BaslerMethod(kH, kW, channel, frames.data(), frames.size(),
                                                                    planes.data(), planes.size(), 3));
    for (int i = 0; i < 3; ++i) {
      // Frame 1, for example, is bytes 24 to 47.
      Bytes expected(frames.begin() + i * kPixels, frames.begin() + (i + 1) * kPixels);
      if (channel == PixelFormat_Mono) {
        // BayerToMono reads one buffer and writes another, so the raw frame is copied first. The
        // fill kernels below work in place on the raw bytes.
        const Bytes raw = expected;
        BayerToMono(raw.data(), kW, kH, expected.data());
      } else {
        (channel == PixelFormat_Red     ? FillRedFromBayer
         : channel == PixelFormat_Green ? FillGreenFromBayer
                                        : FillBlueFromBayer)(kH, kW, expected.data());
      }
      EXPECT_EQ(Bytes(planes.begin() + i * kPixels, planes.begin() + (i + 1) * kPixels), expected)
          << "channel " << channel << " frame " << i;
    }
  }
}

TEST(BaslerMethod, OtherChannelsAreRefusedWithTheChannelMessage) {
  const Bytes frame = Testing::FlatBayer(kW, kH, 1, 2, 3);
  // PixelFormat_BGR is refused here, whereas ConvertBayerToOneChannel_HikMethod takes it and
  // returns the luminance.
  for (const PixelFormat channel : {PixelFormat_Default, PixelFormat_BGR, PixelFormat_OneByte}) {
    Bytes dst(kPixels, 7);
    LogCapture log;
    EXPECT_FALSE(ConvertBayerToOneChannel_Interpolation_BaslerMethod(kH, kW, channel, frame.data(), frame.size(),
                                                                     dst.data(), dst.size(), 1));
    EXPECT_EQ(dst, Bytes(kPixels, 7));
    EXPECT_TRUE(
        log.Mentions("ConvertBayerToOneChannel_Interpolation_BaslerMethod:ImageChannel only support "
                     "ImageChannel_Blue/Green/Red/White"));
  }
}

TEST(HikMethod, SelectsTheBytesOfTheRgbTripleOrTheLuminance) {
  const Bytes frames = ThreeFrames();
  const struct {
    PixelFormat channel;
    Bytes values;  // per frame
  } cases[] = {
      {PixelFormat_Red, {200, 10, 90}},
      {PixelFormat_Green, {100, 20, 0}},
      {PixelFormat_Blue, {50, 30, 255}},
      // 0.299 R + 0.587 G + 0.114 B truncated: 124.2, 18.15, 55.98.
      {PixelFormat_BGR, {124, 18, 55}},
  };
  for (const auto& c : cases) {
    // The work buffer may be larger than needed, here by 5 bytes; the source and the planes are
    // sized exactly.
    Bytes work(3 * frames.size() + 5), planes(frames.size(), 0);
    ASSERT_TRUE(ConvertBayerToOneChannel_HikMethod(kH, kW, c.channel, PixelType_BayerRG8, frames.data(), frames.size(),
                                                   work.data(), work.size(), planes.data(), planes.size(), 3));
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(Bytes(planes.begin() + i * kPixels, planes.begin() + (i + 1) * kPixels), Bytes(kPixels, c.values[i]))
          << "channel " << c.channel << " frame " << i;
    }
  }
}

TEST(HikMethod, RefusesOtherChannelsAndSourceTypes) {
  const Bytes frame = Testing::FlatBayer(kW, kH, 1, 2, 3);
  Bytes work(3 * kPixels), dst(kPixels, 7);
  LogCapture log;
  // The sizes are right in both calls. The first fails on the channel and the second on the source
  // type, each with its own message.
  EXPECT_FALSE(ConvertBayerToOneChannel_HikMethod(kH, kW, PixelFormat_OneByte, PixelType_BayerRG8, frame.data(),
                                                  frame.size(), work.data(), work.size(), dst.data(), dst.size(), 1));
  EXPECT_FALSE(ConvertBayerToOneChannel_HikMethod(kH, kW, PixelFormat_Red, PixelType_Mono8, frame.data(), frame.size(),
                                                  work.data(), work.size(), dst.data(), dst.size(), 1));
  EXPECT_EQ(dst, Bytes(kPixels, 7));
  EXPECT_TRUE(
      log.Mentions("ConvertBayerToOneChannel_HikMethod:ImageChannel only support ImageChannel_Blue/Green/Red/White"));
  EXPECT_TRUE(log.Mentions("ConvertBayerToOneChannel_HikMethod:Failed to convert pixeltype from 17301505 to 35127316"));
}

TEST(ConvertDahengFrame, BgrForFormatThreeAndPlanesOtherwise) {
  const Bytes frame = Testing::FlatBayer(kW, kH, 200, 100, 50);
  Bytes bgr(3 * kPixels), red(kPixels), expected_red = frame;
  ASSERT_TRUE(ConvertDahengFrame(kH, kW, frame.data(), frame.size(), PixelFormat_BGR, bgr.data(), bgr.size()));
  // Pixel 7 is the second pixel of the second row, away from the border of the frame.
  EXPECT_EQ((Bytes{bgr[3 * 7], bgr[3 * 7 + 1], bgr[3 * 7 + 2]}), (Bytes{50, 100, 200}));
  ASSERT_TRUE(ConvertDahengFrame(kH, kW, frame.data(), frame.size(), PixelFormat_Red, red.data(), red.size()));
  // The kernel works in place, so the expected plane starts as a copy of the raw frame.
  FillRedFromBayer(kH, kW, expected_red.data());
  EXPECT_EQ(red, expected_red);
}

}  // namespace
}  // namespace Zelk
