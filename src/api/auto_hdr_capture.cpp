/*
 * Derives capture settings from two frames and then collects the stack that the HDR analysis
 * reads. A dark frame and a fully lit frame are taken at the same exposure, and the difference of
 * their mean levels is the projector's signal. From it follow a new projector brightness and a
 * camera gain, both used for the closing five-pattern collection. The record carries limits and
 * values from step to step, so the limits must be set first and the brightness updated before the
 * stack is requested.
 */
#include "api/auto_hdr_capture.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "acquisition/collection_param.h"
#include "foundation/error_codes.h"
#include "foundation/last_error.h"

namespace Zelk {
namespace {

// The pattern lit by the whole projector, and the five patterns of the analysed stack.
constexpr std::int32_t kLitPattern = 20;
constexpr std::int32_t kLaserLitPattern = 15;
const std::vector<std::int32_t> kStackPatterns = {12, 14, 16, 18, 20};
const std::vector<std::int32_t> kLaserStackPatterns = {8, 10, 12, 14, 15};

// Limits and starting values of the measurement by the kind of board and the light's colour.
void SetLimits(AutoHdrRecord& record, bool laser_board, std::int32_t colour) {
  FppHdrSetting& a = record.analysis;
  if (laser_board) {
    // 250 becomes 125. The halving works on the record's current value, so a second call with the
    // same record would halve it again.
    a.saturation /= 2;
    a.exposureMin = 20;
    a.exposureMax = 100;
    // With equal bounds GainFactor cannot move the brightness away from 240; on these boards only
    // the gain adapts.
    a.brightnessMin = 240;
    a.brightnessMax = 240;
    a.captureExposure = 20;
    a.captureBrightness = 240;
    return;
  }
  a.exposureMin = colour == kColorWhite ? 11 : 3;
  a.exposureMax = 100;
  a.brightnessMin = 1;
  a.brightnessMax = 240;
  a.captureBrightness = 120;
  a.captureExposure = colour == kColorWhite ? 11 : 3;
}

// One 3D collection of the given patterns at full sensor without gain curve.
CollectionParam3D StackParam(std::int32_t camera_index, const std::vector<std::int32_t>& patterns,
                             const FppHdrSetting& a, float gain, std::int32_t colour) {
  CollectionParam3D param;
  param.mode = kCollectPatterns;
  param.pattern_mode = PatternMode_Custom;
  param.camera_index = camera_index;
  param.custom_patterns = patterns;
  param.pattern_set.brightness = a.captureBrightness;
  param.pattern_set.exposure_ms = a.captureExposure;
  param.pattern_set.gain = gain;
  param.pattern_set.gamma = 1.0f;
  param.pattern_set.roi_x = 0;
  param.pattern_set.roi_y = 0;
  param.pattern_set.roi_width = 0;
  param.pattern_set.roi_height = 0;
  param.pattern_set.keep_roi = false;
  param.pattern_set.projector_color = colour;
  return param;
}

// The collection's code, or its frames taken into *frames (500 when it left none of one byte a pixel).
int Taken(IDevice& device, std::int32_t camera_index, int code, std::unique_ptr<Buffer>* frames) {
  if (code != 0) return code;
  *frames = device.TakeBuffer(camera_index);
  const Buffer* f = frames->get();
  if (f == nullptr || f->count < 1 || f->frame_bytes != f->width * f->height) return Zelk_Error_GeneralError;
  return 0;
}

// The gain factor (linear) and brightness that bring the lit level near half the grey target.
double GainFactor(AutoHdrRecord& record, std::uint32_t dark, std::int32_t signal, double largest_factor) {
  FppHdrSetting& a = record.analysis;
  // n is the grey range usable above the dark level. With dark 10, limit 250 and saturation 250
  // the sum 260 is not below 250, so n = 250 - 10 = 240. The max with 0 keeps a negative
  // saturation from turning into a huge unsigned number.
  const double n = dark + record.grey_limit < static_cast<std::uint32_t>(std::max(record.analysis.saturation, 0))
                       ? static_cast<double>(record.grey_limit)
                       : static_cast<double>(record.analysis.saturation) - static_cast<double>(dark);
  // Without a positive signal the factor is simply 100, which avoids a division by zero.
  // Otherwise, with n = 240, a signal of 60 gives 0.5 × 240 / 60 = 2.
  double m = signal <= 0 ? 100.0 : 0.5 * n / signal;
  const double b = a.captureBrightness;
  if (m <= 1.0 && signal > 0) {
    // Too much light is met by dimming alone: signal 240 gives m = 0.5, so brightness 120 drops to
    // 60 and the gain factor is 1.
    a.captureBrightness = std::max(static_cast<std::int32_t>(std::trunc(m * b)), a.brightnessMin);
    m = 1.0;
  } else if (m > 1.0) {
    const auto e = static_cast<std::int32_t>(std::trunc(b * m));
    if (e <= a.brightnessMax) {
      a.captureBrightness = e;
      // Brightness is raised before gain. For m = 2 and b = 120, e = 240 is still allowed, and m
      // falls by 240 / 120 - 1 to 1, so no gain is added.
      m -= e / b - 1.0;
    } else {
      a.captureBrightness = a.brightnessMax;
      const double r = a.brightnessMax / b;
      m -= r - 1.0;
      // j is the lit level expected at the largest brightness. With signal 30, dark 10 and b =
      // 120, m = 4 and r = 2; m falls to 3, j is 70, and u = 125 / 70 = 1.79 becomes the factor.
      // The test for 0 avoids a division by zero.
      const auto j = static_cast<std::int32_t>(std::trunc(r * signal + dark));
      const double u = j == 0 ? 100.0 : static_cast<double>(record.analysis.saturation / 2) / j;
      m = std::min(m, u);
    }
  }
  // The floor of 1 is applied last, so the decibel value computed in Measure is never negative.
  return std::max(std::min(m, largest_factor), 1.0);
}

int Measure(IDevice& device, std::int32_t camera_index, AutoHdrRecord& record, std::int32_t colour) {
  Brix* board = device.GetBrix();
  const bool laser_board = board != nullptr && board->m_brix_info.hardware_version == kLaserBoardVersion;
  SetLimits(record, laser_board, colour);
  FppHdrSetting& a = record.analysis;

  CollectionParam2D dark_param;
  dark_param.use_projector = false;
  dark_param.projector_color = 0;
  dark_param.pixel_format = PixelFormat_Mono;
  dark_param.brightness = 240;
  // The lit frame uses the same exposure, gain and gamma, so that the two means can be compared
  // directly.
  dark_param.exposure_ms = a.captureExposure;
  dark_param.gain = 0.0f;
  dark_param.gamma = 1.0f;
  dark_param.keep_roi = false;
  dark_param.camera_index = camera_index;
  dark_param.auto_exposure = false;
  std::unique_ptr<Buffer> dark;
  if (const int code = Taken(device, camera_index, device.Collect2D(dark_param), &dark)) return code;

  const std::vector<std::int32_t> lit_pattern = {laser_board ? kLaserLitPattern : kLitPattern};
  std::unique_ptr<Buffer> lit;
  const CollectionParam3D lit_param = StackParam(camera_index, lit_pattern, a, 0.0f, colour);
  if (const int code = Taken(device, camera_index, device.Collect3D(lit_param), &lit)) return code;

  const ROI roi{a.roi[0], a.roi[1], a.roi[2], a.roi[3]};
  const std::uint32_t dark_mean = MeanLevel(dark->Memory(), dark->width, dark->height, roi);
  const std::uint32_t lit_mean = MeanLevel(lit->Memory(), lit->width, lit->height, roi);
  // The means are converted to signed values first; a dark frame brighter than the lit one gives a
  // negative signal, which GainFactor handles.
  const std::int32_t signal = static_cast<std::int32_t>(lit_mean) - static_cast<std::int32_t>(dark_mean);

  const std::shared_ptr<Camera2D> camera = device.GetCamera(camera_index);
  if (!camera) return Zelk_Error_CameraInvalid;
  FloatRange gain_range;
  // Without the camera's largest gain the gain could not be bounded: the measurement fails.
  if (const int code = camera->GetGainRange(&gain_range)) return code;
  // The range is in decibels and 0.1 is kept off its maximum, so a maximum of 20.1 gives a factor
  // of about 10.
  const double largest_factor = std::pow(10.0, (gain_range.max - 0.1) / 20.0);

  // This call also rewrites a.captureBrightness, so it has to come before StackParam reads it for
  // the stack.
  const double factor = GainFactor(record, dark_mean, signal, largest_factor);
  a.responseScale = factor;
  const auto gain = static_cast<float>(20.0 * std::log10(factor));
  const std::vector<std::int32_t>& stack = laser_board ? kLaserStackPatterns : kStackPatterns;
  return device.Collect3D(StackParam(camera_index, stack, a, gain, colour));
}

}  // namespace

AutoHdrRecord::AutoHdrRecord(std::int32_t light_contrast_threshold, const ROI& roi) {
  analysis.imageList = kStackPatterns;
  analysis.captureExposure = 3;
  analysis.captureBrightness = 120;
  analysis.windowRadius = 1;
  analysis.modulationFloor = 2.0;
  analysis.contrastThreshold = light_contrast_threshold;
  analysis.maxExposures = 3;
  analysis.brightnessQuantile = 0.8;
  analysis.minCoverage = 0.01;
  analysis.exposureMin = 3;
  analysis.exposureMax = 100;
  analysis.brightnessMin = 1;
  analysis.brightnessMax = 240;
  // The analysis keeps the saturation level beside its ceiling, the grey target.
  analysis.reserved = 10;
  analysis.saturation = 250;
  analysis.roi[0] = roi.x;
  analysis.roi[1] = roi.y;
  analysis.roi[2] = roi.width;
  analysis.roi[3] = roi.height;
}

int AutoHdrCaptureImage(IDevice& device, std::int32_t camera_index, AutoHdrRecord& record,
                        std::int32_t projector_colour) {
  const int code = Measure(device, camera_index, record, projector_colour);
  if (code != 0) SetLastError(code);
  return code;
}

std::uint32_t MeanLevel(const std::uint8_t* frame, int width, int height, const ROI& roi) {
  int x0 = 0;
  int y0 = 0;
  int x1 = width;
  int y1 = height;
  // A region without area means the whole frame. Working in 64 bits keeps the product and the sums
  // from overflowing. In a frame 100 wide, x = -10 with width 50 is clipped to columns 0 to 39.
  if (std::int64_t{roi.width} * roi.height != 0) {
    const std::int64_t left = std::max<std::int64_t>(roi.x, 0);
    const std::int64_t top = std::max<std::int64_t>(roi.y, 0);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{roi.x} + roi.width, width);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{roi.y} + roi.height, height);
    if (left < right && top < bottom) {
      x0 = static_cast<int>(left);
      y0 = static_cast<int>(top);
      x1 = static_cast<int>(right);
      y1 = static_cast<int>(bottom);
    }
  }
  std::uint64_t sum = 0;
  for (int y = y0; y < y1; ++y) {
    const std::uint8_t* row = frame + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    for (int x = x0; x < x1; ++x) sum += row[x];
  }
  const std::uint64_t pixels = static_cast<std::uint64_t>(x1 - x0) * static_cast<std::uint64_t>(y1 - y0);
  // A frame without pixels gives 0 instead of a division by zero.
  return pixels == 0 ? 0 : static_cast<std::uint32_t>(sum / pixels);
}

}  // namespace Zelk
