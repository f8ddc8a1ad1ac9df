/*
 * Checks ImageUndistortion, which resamples an interleaved image in place for the camera held in a
 * SoloFpp. Expected values come from applying the radial distortion to each target pixel to find
 * its source position; targets whose source falls outside the image become 0.
 */
#include "reconstruction/image_undistortion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "reconstruction/solo_fpp.h"

namespace Zelk {
namespace {

void MakePinhole(SoloFpp& fpp, int w, int h) {
  fpp.width = w;
  fpp.height = h;
  fpp.camera.fx = 500;
  fpp.camera.fy = 480;
  fpp.camera.cx = w / 2.0;
  fpp.camera.cy = h / 2.0;
}

// Bilinear sampling needs a right and a lower neighbour, which the last column and row lack, so
// they turn 0 even when nothing moves.
TEST(ImageUndistortion, WithoutDistortionOnlyTheLastRowAndColumnChange) {
  const int w = 9, h = 7, channels = 3;
  SoloFpp fpp;
  MakePinhole(fpp, w, h);
  std::vector<std::uint8_t> image(static_cast<std::size_t>(w) * h * channels);
  // Values run from 1 to 250, so a pixel set to 0 cannot pass for an unchanged one.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(1 + (i * 37) % 250);
  const std::vector<std::uint8_t> original = image;
  ASSERT_EQ(ImageUndistortion(fpp, image.data(), channels), 0);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c)
      for (int k = 0; k < channels; ++k) {
        const std::size_t i = (static_cast<std::size_t>(r) * w + c) * channels + k;
        EXPECT_EQ(image[i], (r == h - 1 || c == w - 1) ? 0 : original[i]) << r << " " << c << " " << k;
      }
}

TEST(ImageUndistortion, ResamplesEachChannelBilinearly) {
  const int w = 40, h = 30, channels = 3;
  SoloFpp fpp;
  MakePinhole(fpp, w, h);
  fpp.camera.distortion[0] = 0.5;  // strong barrel: the source lies further out than the target
  std::vector<std::uint8_t> image(static_cast<std::size_t>(w) * h * channels);
  // Channel k holds a ramp along the columns with its own slope, so bilinear resampling keeps it exact.
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c)
      for (int k = 0; k < channels; ++k) image[(static_cast<std::size_t>(r) * w + c) * channels + k] = c * (k + 1);
  ASSERT_EQ(ImageUndistortion(fpp, image.data(), channels), 0);
  for (int r = 0; r < h; r += 3)
    for (int c = 0; c < w; c += 3) {
      // At c = 30, r = 15: x = 0.02, y = 0, radial = 1.0002 and u = 30.002, so channel 2 expects
      // floor(90.006 + 0.5) = 90.
      const double x = (c - fpp.camera.cx) / 500.0, y = (r - fpp.camera.cy) / 480.0;
      const double radial = 1 + 0.5 * (x * x + y * y);
      const double u = 500.0 * x * radial + fpp.camera.cx;
      const double v = 480.0 * y * radial + fpp.camera.cy;
      for (int k = 0; k < channels; ++k) {
        const std::uint8_t got = image[(static_cast<std::size_t>(r) * w + c) * channels + k];
        if (u < 0 || u > w - 1 - 1e-10 || v < 0 || v > h - 1 - 1e-10)
          EXPECT_EQ(got, 0);
        else
          EXPECT_EQ(got, static_cast<int>(std::floor(u * (k + 1) + 0.5)));
      }
    }
}

TEST(ImageUndistortion, RefusesBadArguments) {
  SoloFpp fpp;
  MakePinhole(fpp, 4, 4);
  std::vector<std::uint8_t> image(16);
  EXPECT_EQ(ImageUndistortion(fpp, nullptr, 1), -2);
  EXPECT_EQ(ImageUndistortion(fpp, image.data(), 0), -2);
}

}  // namespace
}  // namespace Zelk
