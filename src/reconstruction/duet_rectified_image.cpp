/*
 * Resamples a camera pair's grey images through their rectifying homographies into one
 * three-byte-per-pixel picture, left camera in the left half and right camera in the right, then
 * draws coloured guide dots across both halves.
 */
#include <cstddef>
#include <cstring>

#include "foundation/log.h"
#include "reconstruction/duet_fpp.h"
#include "reconstruction/stereo_geometry.h"

namespace Zelk {
namespace {

constexpr int kGuideRowSpacing = 30;
constexpr int kGuideDashSpacing = 5;

// One camera's rectified image into its half of the side-by-side output (3 bytes a pixel).
void RectifyInto(const double* rect_to_image, const std::uint8_t* image, int width, int height, int first_column,
                 std::uint8_t* output) {
  // A row spans both halves: at width 640 it takes 3840 bytes, and the right half starts 1920
  // bytes in.
  const std::size_t stride = static_cast<std::size_t>(2) * width * 3;
#pragma omp parallel for schedule(static)
  for (int r = 0; r < height; ++r) {
    std::uint8_t* out = output + static_cast<std::size_t>(r) * stride + static_cast<std::size_t>(first_column) * 3;
    for (int c = 0; c < width; ++c) {
      double u, v;
      // Mapping goes from output pixel back to source, so every output pixel gets a value and none
      // is left as a hole; positions outside the source become black.
      ApplyHomography(rect_to_image, c, r, &u, &v);
      int iu, iv;
      const std::uint8_t value = RoundIntoRange(u, width, &iu) && RoundIntoRange(v, height, &iv)
                                     ? image[static_cast<std::size_t>(iv) * width + iu]
                                     : 0;
      out[3 * c] = out[3 * c + 1] = out[3 * c + 2] = value;
    }
  }
}

}  // namespace

std::int32_t DuetFpp::GetRectifiedImage(const std::uint8_t* left_image, const std::uint8_t* right_image,
                                        std::uint8_t* output) const {
  // Rejected before any write, so output is untouched on -2; otherwise it must hold 6 * width *
  // height bytes.
  if (left_image == nullptr || right_image == nullptr || output == nullptr || width < 1 || height < 1) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs");
    return -2;
  }
  RectifyInto(left_rect_to_image, left_image, width, height, 0, output);
  RectifyInto(right_rect_to_image, right_image, width, height, width, output);
  // Dashed guides over both halves make the row agreement of the pair visible at a glance.
  const std::size_t stride = static_cast<std::size_t>(2) * width * 3;
  for (int r = 0; r < height; r += kGuideRowSpacing) {
    // Rows 0 and 60 are red, 30 and 90 green.
    const bool red = (r / kGuideRowSpacing) % 2 == 0;
    std::uint8_t* row = output + static_cast<std::size_t>(r) * stride;
    // Colours one pixel in five, overwriting the image there, so this must follow both RectifyInto
    // calls.
    for (int c = 0; c < 2 * width; c += kGuideDashSpacing) {
      row[3 * c] = red ? 255 : 0;
      row[3 * c + 1] = red ? 0 : 255;
      row[3 * c + 2] = 0;
    }
  }
  return 0;
}

}  // namespace Zelk
