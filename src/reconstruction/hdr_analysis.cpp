#include "reconstruction/hdr_analysis.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

#include "foundation/log.h"
#include "reconstruction/hdr_exposure_choice.h"

namespace Zelk {
namespace {

constexpr int kFringeImages = 4;

struct Region {
  int x;
  int y;
  int width;
  int height;
};

// The caller's region, or the whole image when its width or height is below 1, always cut to the
// image: callers pass the user's region unchecked, and only pixels inside the image may be read.
Region AnalysedRegion(const std::int32_t roi[4], int width, int height) {
  if (roi[2] < 1 || roi[3] < 1) return {0, 0, width, height};
  const std::int64_t x0 = std::clamp<std::int64_t>(roi[0], 0, width);
  const std::int64_t y0 = std::clamp<std::int64_t>(roi[1], 0, height);
  const std::int64_t x1 = std::clamp<std::int64_t>(static_cast<std::int64_t>(roi[0]) + roi[2], x0, width);
  const std::int64_t y1 = std::clamp<std::int64_t>(static_cast<std::int64_t>(roi[1]) + roi[3], y0, height);
  if (x1 == x0 || y1 == y0) return {static_cast<int>(x0), static_cast<int>(y0), 0, 0};
  return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
}

// Sums over [i - radius, i + radius] clipped to [0, count - 1], kept as one running sum: the entering
// element is added and the leaving one subtracted, so the cost does not depend on the radius.
template <typename Value>
void RunningWindowSum(const Value* in, std::ptrdiff_t in_stride, std::int32_t* out, std::ptrdiff_t out_stride,
                      int count, int radius) {
  std::int32_t sum = 0;
  for (int i = 0; i <= radius && i < count; ++i) sum += in[i * in_stride];
  for (int i = 0; i < count; ++i) {
    out[i * out_stride] = sum;
    if (i + radius + 1 < count) sum += in[(i + radius + 1) * in_stride];
    if (i - radius >= 0) sum -= in[(i - radius) * in_stride];
  }
}

// Window sums of every image over the region: a pass along the rows of all images into
// `window_sums`, then a pass down the columns of all images in place, each column copied out first.
// One parallel loop per pass over all images keeps the thread hand-overs to two per call.
void ComputeWindowSums(const std::uint8_t* images, int width, int height, int image_count, const Region& region,
                       int radius, std::int32_t* window_sums) {
  const std::ptrdiff_t region_pixels = static_cast<std::ptrdiff_t>(region.width) * region.height;
  // A radius beyond the region clips to the same window everywhere.
  const int clipped = std::min(radius, std::max(region.width, region.height));
  const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(width) * height;
  const std::ptrdiff_t row_count = static_cast<std::ptrdiff_t>(image_count) * region.height;
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t item = 0; item < row_count; ++item) {
    const std::ptrdiff_t k = item / region.height;
    const std::ptrdiff_t r = item % region.height;
    const std::uint8_t* row = images + k * plane + (region.y + r) * width + region.x;
    RunningWindowSum(row, 1, window_sums + k * region_pixels + r * region.width, 1, region.width, clipped);
  }
  std::vector<std::int32_t> columns(static_cast<std::size_t>(omp_get_max_threads()) *
                                    static_cast<std::size_t>(region.height));
  const std::ptrdiff_t column_count = static_cast<std::ptrdiff_t>(image_count) * region.width;
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t item = 0; item < column_count; ++item) {
    std::int32_t* column = columns.data() + static_cast<std::ptrdiff_t>(omp_get_thread_num()) * region.height;
    std::int32_t* sums = window_sums + (item / region.width) * region_pixels + item % region.width;
    for (int r = 0; r < region.height; ++r) column[r] = sums[static_cast<std::ptrdiff_t>(r) * region.width];
    RunningWindowSum(column, 1, sums, region.width, region.height, clipped);
  }
}

// Per region pixel: A, the projected DC, and B, the modulation, per unit of exposure and brightness;
// C, the background per unit of exposure. Sums are divided by the full window area everywhere.
void FitResponse(FppHdrSetting& setting, std::ptrdiff_t region_pixels, int radius) {
  const double side = 2.0 * radius + 1;
  const double area = side * side;
  const double unit = 1.0 / (setting.captureExposure * setting.responseScale * setting.captureBrightness * area);
  const double modulation_floor = setting.modulationFloor * 2 * area;
  const double background_unit = setting.captureExposure * area;
  const std::int32_t* s0 = setting.windowSums.data();
  const std::int32_t* s1 = s0 + region_pixels;
  const std::int32_t* s2 = s1 + region_pixels;
  const std::int32_t* s3 = s2 + region_pixels;
  const std::int32_t* sb = s0 + static_cast<std::ptrdiff_t>(setting.imageList.size() - 1) * region_pixels;
  double* model = setting.model.data();
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t p = 0; p < region_pixels; ++p) {
    const std::int64_t dc = (static_cast<std::int64_t>(s0[p]) + s1[p] + s2[p] + s3[p]) / 4 - sb[p];
    const double cosine = static_cast<double>(s0[p]) - s2[p];
    const double sine = static_cast<double>(s3[p]) - s1[p];
    const double amplitude = std::sqrt(cosine * cosine + sine * sine);
    model[3 * p] = std::max(0.0, static_cast<double>(dc) * unit);
    model[3 * p + 1] = amplitude > modulation_floor ? amplitude * unit / 2 : 0.0;
    model[3 * p + 2] = sb[p] / background_unit;
  }
}

}  // namespace

bool FPP_AutoSettingHdrExposures(FppHdrSetting& setting, const std::uint8_t* images, int width, int height) {
  if (width < 0 || height < 0) throw std::bad_array_new_length();
  setting.windowSums.clear();
  setting.model.clear();
  setting.exposureIndex.clear();
  setting.exposures.clear();
  const Region region = AnalysedRegion(setting.roi, width, height);
  setting.regionWidth = region.width;
  setting.regionHeight = region.height;
  const int image_count = static_cast<int>(setting.imageList.size());
  if (image_count < kFringeImages + 1) {
    ZELK_LOG_ERROR("FPP_AutoSettingHdrExposures needs {} fringe images and a background image, got {} images",
                   kFringeImages, image_count);
    return false;
  }

  const std::ptrdiff_t region_pixels = static_cast<std::ptrdiff_t>(region.width) * region.height;
  const int radius = std::max(0, setting.windowRadius);
  setting.windowSums.assign(static_cast<std::size_t>(image_count * region_pixels), 0);
  setting.model.assign(static_cast<std::size_t>(3 * region_pixels), 0.0);
  setting.exposureIndex.assign(static_cast<std::size_t>(region_pixels), 0);
  if (region_pixels > 0) {
    ComputeWindowSums(images, width, height, image_count, region, radius, setting.windowSums.data());
    FitResponse(setting, region_pixels, radius);
  }
  ChooseBrightnessAndExposures(setting);
  return true;
}

}  // namespace Zelk
