/*
 * Rewrites an image as if taken without lens distortion, working backwards from each output pixel.
 * The pixel is normalised, pushed through the forward lens polynomial and projected again with the
 * camera intrinsics, which gives the place to sample in a copy of the input. Going backwards needs
 * no inversion of the lens and leaves no output pixel unwritten.
 */
#include "reconstruction/image_undistortion.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "foundation/log.h"
#include "reconstruction/lens_model.h"
#include "reconstruction/solo_fpp.h"
#include "reconstruction/work_block.h"

namespace Zelk {

std::int32_t ImageUndistortion(const SoloFpp& context, std::uint8_t* image, int channels) {
  ZELK_LOG_DEBUG("image_channel:{}", channels);
  const int w = context.width;
  const int h = context.height;
  if (image == nullptr || channels < 1 || w < 1 || h < 1) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs");
    return -2;
  }
  const std::size_t row_bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(channels);
  const std::size_t bytes = row_bytes * static_cast<std::size_t>(h);
  WorkBlock copy;
  if (!copy.Allocate(bytes)) {
    ZELK_LOG_ERROR("Can not allocate memory!");
    return -1;
  }
  const std::uint8_t* source = copy.data();
  // Output overwrites the input, and later pixels may sample places already written, so all reads
  // come from this copy.
  std::memcpy(copy.data(), image, bytes);

  const FppCameraModel& cam = context.camera;
  const double intrinsics[5] = {cam.fx, cam.fy, cam.skew, cam.cx, cam.cy};
  // Bilinear sampling also reads column u0 + 1 and row v0 + 1. With a width of 640, u stays below
  // 639, so u0 is at most 638 and its neighbour 639 still exists.
  const double right_limit = w - 1 - 1e-10;
  const double bottom_limit = h - 1 - 1e-10;
  for (int row = 0; row < h; ++row) {
    for (int column = 0; column < w; ++column) {
      double x, y, xd, yd;
      FPP_NormalizePixel(intrinsics, column, row, &x, &y);
      FPP_ApplyLens(cam.distortion, x, y, &xd, &yd);
      const double u = cam.fx * xd + cam.skew * yd + cam.cx;
      const double v = cam.fy * yd + cam.cy;
      std::uint8_t* out =
          image + static_cast<std::size_t>(row) * row_bytes + static_cast<std::size_t>(column) * channels;
      // Written as a negated range test so that a NaN coordinate also ends up here, before the
      // casts to int.
      if (!(u >= 0 && u <= right_limit && v >= 0 && v <= bottom_limit)) {
        std::memset(out, 0, static_cast<std::size_t>(channels));
        continue;
      }
      const int u0 = static_cast<int>(u);
      const int v0 = static_cast<int>(v);
      const double fu = u - u0;
      const double fv = v - v0;
      const std::uint8_t* p00 =
          source + static_cast<std::size_t>(v0) * row_bytes + static_cast<std::size_t>(u0) * channels;
      const std::uint8_t* p01 = p00 + channels;
      const std::uint8_t* p10 = p00 + row_bytes;
      const std::uint8_t* p11 = p10 + channels;
      for (int k = 0; k < channels; ++k) {
        const double value =
            (1 - fu) * (1 - fv) * p00[k] + fu * (1 - fv) * p01[k] + (1 - fu) * fv * p10[k] + fu * fv * p11[k];
        // Rounds halves up, so 127.5 becomes 128.
        const double rounded = std::floor(value + 0.5);
        out[k] = static_cast<std::uint8_t>(rounded < 0 ? 0 : (rounded > 255 ? 255 : rounded));
      }
    }
  }
  return 0;
}

}  // namespace Zelk
