/*
 * Fits a camera region to the steps and limits of a ROIRange, or tests whether it already fits.
 * Both entry points first turn away unusable steps, then run the same one-axis helper twice, since
 * x with width and y with height do not affect each other.
 */
#include "camera/roi_rules.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "foundation/error_codes.h"
#include "foundation/log.h"

namespace Zelk {
namespace {

// Both rules divide by the steps; a range that could not be read may hold a step of 0.
bool StepsUsable(const ROIRange& r, std::string_view caller) {
  if (r.offset_x_step >= 1 && r.offset_y_step >= 1 && r.width_step >= 1 && r.height_step >= 1) return true;
  LogRecord(spdlog::level::err, caller,
            fmt::format("ROI range without usable steps ({}, {}, {}, {})", r.offset_x_step, r.offset_y_step,
                        r.width_step, r.height_step));
  return false;
}

// One axis: the size and the offset along it.
struct Span {
  int offset;
  int size;
};

Span AdjustAxis(int offset, int size, int offset_step, int size_step, int size_min, int size_max) {
  if (size < size_min) return {0, size_max};  // below the minimum (0 among them): the whole axis
  // Integer division rounds down onto the step: size 1000 with step 16 gives 62 * 16 = 992.
  const std::int64_t fitted = std::min<std::int64_t>(size_max, std::int64_t{size_step} * (size / size_step));
  // The size wins over the offset, which is pulled back until the span ends inside the axis. With
  // size_max 1920, fitted 992 and offset 1500 at step 4, start is min(928, 1500) = 928.
  const std::int64_t start =
      std::min<std::int64_t>(std::int64_t{size_max} - fitted, std::int64_t{offset_step} * (offset / offset_step));
  return {static_cast<int>(start), static_cast<int>(fitted)};
}

bool AxisFits(int offset, int size, int offset_step, int size_step, int size_min, int size_max) {
  // The sum is taken in 64 bits, so an offset and size near the int limit cannot wrap and pass.
  return offset >= 0 && offset % offset_step == 0 && size >= size_min && size % size_step == 0 &&
         std::int64_t{offset} + size <= size_max;
}

}  // namespace

// `roi` must not be the object `adjusted` points to, because *adjusted is cleared before `roi` is
// read.
int AdjustRoiToRange(const ROIRange& range, const CameraRoi& roi, CameraRoi* adjusted) {
  *adjusted = CameraRoi{};
  if (!StepsUsable(range, __func__)) return Zelk_Error_OutOfRange;
  const Span x = AdjustAxis(roi.x, roi.width, range.offset_x_step, range.width_step, range.width_min, range.width_max);
  const Span y =
      AdjustAxis(roi.y, roi.height, range.offset_y_step, range.height_step, range.height_min, range.height_max);
  adjusted->x = x.offset;
  adjusted->width = x.size;
  adjusted->y = y.offset;
  adjusted->height = y.size;
  return Zelk_Error_OK;
}

bool RoiFitsRange(const ROIRange& range, const CameraRoi& roi) {
  if (!StepsUsable(range, __func__)) return false;
  return AxisFits(roi.x, roi.width, range.offset_x_step, range.width_step, range.width_min, range.width_max) &&
         AxisFits(roi.y, roi.height, range.offset_y_step, range.height_step, range.height_min, range.height_max);
}

}  // namespace Zelk
