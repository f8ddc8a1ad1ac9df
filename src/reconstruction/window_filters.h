#pragma once

#include <cstdint>

namespace Zelk {

// Window filters over width x height images, window (2 * half_width + 1) x (2 * half_height + 1).
// Interior only: pixels whose window leaves the image keep their source value; otherwise every
// pixel is filtered over its window clipped to the image. The result goes through a private
// copy, so source and destination may be the same array. 0, -1 when the copy cannot be
// allocated, -2 for a null image, an empty size or a negative half size.
std::int32_t FPP_MeanFilter(const double* source, double* destination, int width, int height, int half_width,
                            int half_height, bool interior_only);
// The mean rounded half up.
std::int32_t FPP_MeanFilter8(const std::uint8_t* source, std::uint8_t* destination, int width, int height,
                             int half_width, int half_height, bool interior_only);
// The lower median: element (count - 1) / 2 of the window's values sorted ascending.
std::int32_t FPP_MedianFilter(const double* source, double* destination, int width, int height, int half_width,
                              int half_height, bool interior_only);

// 3 x 3 filter of an 8-bit image into a distinct destination: kind 0 mean rounded half up, kind 1
// median; the border rows and columns are copied. -2 for any other kind or a bad argument.
std::int32_t FPP_ImageFiltering(const std::uint8_t* source, std::uint8_t* destination, int width, int height,
                                const int* kind);

}  // namespace Zelk
