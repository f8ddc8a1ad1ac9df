/*
 * Smooths images with mean and median windows. The mean and median entry points share
 * WindowFilter, which gathers the window around each pixel and lets Combine reduce it to one
 * value; FPP_ImageFiltering chooses between a 3 x 3 box smoothing and a 3 x 3 median. Results are
 * 0 for success, -1 when the working copy cannot be allocated and -2 for invalid arguments.
 */
#include "reconstruction/window_filters.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "foundation/log.h"
#include "reconstruction/box_smooth.h"
#include "reconstruction/work_block.h"

namespace Zelk {
namespace {

enum class Reduce { kMean, kRoundedMean, kMedian };

template <typename T>
T Combine(std::vector<T>& values, Reduce reduce) {
  if (reduce == Reduce::kMedian) {
    // An even count, as in clipped windows, takes the lower of the two middle values: {1, 2, 3, 4}
    // gives index 1, so 2. nth_element reorders `values`, which is harmless because it is refilled
    // for each pixel.
    auto middle = values.begin() + static_cast<std::ptrdiff_t>((values.size() - 1) / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
  }
  double sum = 0;
  for (T v : values) sum += v;
  const double mean = sum / static_cast<double>(values.size());
  // Adding 0.5 before truncation rounds non-negative means to nearest, so 2.5 becomes 3; a byte
  // mean of 255 still gives 255.
  if (reduce == Reduce::kRoundedMean) return static_cast<T>(mean + 0.5);
  return static_cast<T>(mean);
}

template <typename T>
std::int32_t WindowFilter(const T* source, T* destination, int width, int height, int a, int b, bool interior_only,
                          Reduce reduce) {
  if (source == nullptr || destination == nullptr || width < 1 || height < 1 || a < 0 || b < 0) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs");
    return -2;
  }
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  WorkBlock copy;
  if (!copy.Allocate(n * sizeof(T))) {
    ZELK_LOG_ERROR("Can not allocate memory!");
    return -1;
  }
  T* in = reinterpret_cast<T*>(copy.data());
  // Filtering reads from this copy, so source and destination may be the same image and no window
  // picks up values that were already filtered.
  std::memcpy(in, source, n * sizeof(T));
  const std::size_t w = static_cast<std::size_t>(width);
#pragma omp parallel
  {
    // One buffer per thread, reserved for a full window, so push_back does not reallocate inside
    // the loop.
    std::vector<T> values;
    values.reserve(static_cast<std::size_t>(2 * a + 1) * static_cast<std::size_t>(2 * b + 1));
#pragma omp for schedule(static)
    for (int r = 0; r < height; ++r) {
      for (int c = 0; c < width; ++c) {
        const std::size_t i = static_cast<std::size_t>(r) * w + static_cast<std::size_t>(c);
        const bool inside = r - b >= 0 && r + b < height && c - a >= 0 && c + a < width;
        // Pixels whose window would cross the border keep their source value in this mode.
        if (interior_only && !inside) {
          destination[i] = in[i];
          continue;
        }
        values.clear();
        // The window is clipped at the border rather than padded: with a = b = 1 a corner combines
        // 4 pixels. The centre pixel is part of it in every case, so `values` is not empty.
        for (int y = std::max(0, r - b); y <= std::min(height - 1, r + b); ++y)
          for (int x = std::max(0, c - a); x <= std::min(width - 1, c + a); ++x)
            values.push_back(in[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)]);
        destination[i] = Combine(values, reduce);
      }
    }
  }
  return 0;
}

}  // namespace

std::int32_t FPP_MeanFilter(const double* source, double* destination, int width, int height, int half_width,
                            int half_height, bool interior_only) {
  return WindowFilter(source, destination, width, height, half_width, half_height, interior_only, Reduce::kMean);
}

std::int32_t FPP_MeanFilter8(const std::uint8_t* source, std::uint8_t* destination, int width, int height,
                             int half_width, int half_height, bool interior_only) {
  return WindowFilter(source, destination, width, height, half_width, half_height, interior_only, Reduce::kRoundedMean);
}

std::int32_t FPP_MedianFilter(const double* source, double* destination, int width, int height, int half_width,
                              int half_height, bool interior_only) {
  return WindowFilter(source, destination, width, height, half_width, half_height, interior_only, Reduce::kMedian);
}

std::int32_t FPP_ImageFiltering(const std::uint8_t* source, std::uint8_t* destination, int width, int height,
                                const int* kind) {
  ZELK_LOG_DEBUG("FPP_ImageFiltering");
  if (kind == nullptr || source == nullptr || destination == nullptr || width < 1 || height < 1) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs");
    return -2;
  }
  if (*kind == 0) {
    BoxSmooth3x3(source, width, height, destination);
    return 0;
  }
  // Here border pixels are copied unchanged, because interior_only is true.
  if (*kind == 1) return WindowFilter(source, destination, width, height, 1, 1, true, Reduce::kMedian);
  ZELK_LOG_ERROR("RStatus_InvalidArgs: image filter kind {}", *kind);
  return -2;
}

}  // namespace Zelk
