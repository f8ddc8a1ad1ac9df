#pragma once

#include <cstdint>

namespace Zelk {

// Capture settings of a fringe stack, and the recommendation made from it.
struct FppSystemParameters {
  std::int32_t mask_threshold;       // contrast threshold of the fringe analysers
  std::int32_t projector_intensity;  // 1 to 240
  std::int32_t exposure_time;        // microseconds
};

// Region corner and region size; each pair travels packed in one 64-bit word, x and width in the low half.
struct FppRegionOrigin {
  std::int32_t x;
  std::int32_t y;
};
struct FppRegionSize {
  std::int32_t width;
  std::int32_t height;
};

// Recommends a mask threshold, projector intensity and exposure from `image_count` phase-shifted
// fringe images of width x height 8-bit pixels, image after image. A region of zero width or height
// means the whole image. Exposure limits are in milliseconds, the recorded exposure in microseconds.
// The output is always written. A negative size or count throws std::bad_array_new_length.
void FPP_AutoSettingSystemParameters(const std::uint8_t* images, int width, int height, int image_count,
                                     FppRegionOrigin origin, FppRegionSize size, const FppSystemParameters& input,
                                     FppSystemParameters& output, int min_exposure_ms, int max_exposure_ms);

}  // namespace Zelk
