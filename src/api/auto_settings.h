#pragma once

#include <zelk/point_map.h>
#include <zelk/types.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "acquisition/collection_param.h"
#include "acquisition/idevice.h"
#include "api/auto_hdr_capture.h"
#include "api/capture_tail.h"
#include "api/public_call.h"
#include "camera/camera2d.h"
#include "foundation/error_codes.h"
#include "reconstruction/auto_exposure.h"
#include "reconstruction/noise_removal.h"

namespace Zelk {

// The automatic capture settings that both device models find alike; the models check their own
// handles and options and say which camera, patterns and colours the captures use.

constexpr int kNoSuitableExposure = 502;
constexpr int kNoiseRemovalOutOfRange = 503;

// Exposure limits (ms) of the automatic exposure search, by the board and the light of the 2D image.
struct AutoExposureLimits {
  std::int32_t min_2d = 3;
  std::int32_t loop_min_us = 3000;  // below this the camera's own automatic exposure is not followed
  std::int32_t min_3d = 3;
  std::int32_t max = 100;
};

// A laser board needs longer 3D exposures; white light of the projector longer ones for a 2D image
// it lights.
AutoExposureLimits AutoExposureLimitsOf(bool laser_board, std::int32_t colour, bool use_projector_2d);

// How a model's automatic exposure search collects: its camera, the eight analysis patterns, the
// colour of the 3D collections (0: the board's calibrated colour), the fixed fields of the 2D
// collection and whether a 2D pass is lit by the projector.
struct AutoCaptureSpec {
  std::int32_t camera_index = kLeftCamera;
  std::vector<std::int32_t> patterns;
  std::int32_t colour_3d = 0;
  CollectionParam2D param_2d;
  bool projector_passes = false;
  AutoExposureLimits limits;
  bool duet = false;  // the Duet's texts, and its reading of the frame size before the 2D search
};

// Repeats the eight-pattern collection and the engine's analysis until the analysis confirms its own
// input (at most 17 passes); *state holds the contrast threshold, brightness and exposure (µs) in and
// the last recommendation out. False after the call's failure.
bool SearchSystemParameters(const PublicCall& call, IDevice& device, const AutoCaptureSpec& spec, float gain,
                            float gamma, const ROI& roi, FppSystemParameters* state);

// The 2D exposure (ms) that the camera's own automatic exposure settles on over up to ten 2D
// collections, clamped to the limits; *exposure_ms holds the start in and the result out. False after
// the call's failure, also when a collection or a camera read fails on the way.
bool FindExposure2D(const PublicCall& call, IDevice& device, Camera2D& camera, const AutoCaptureSpec& spec,
                    std::int32_t* exposure_ms);

template <class Options>
bool FindAutoCaptureSetting(const PublicCall& call, IDevice& device, Camera2D& camera, AutoCaptureSpec spec, Options& o,
                            const ROI& roi) {
  call.Log(spdlog::level::info, "Auto set param roi x:{},y:{},width:{},height:{}", roi.x, roi.y, roi.width, roi.height);
  FppSystemParameters state{o.light_contrast_threshold, o.projector_brightness, o.exposure_time_3d * 1000};
  if (!SearchSystemParameters(call, device, spec, o.gain_3d, o.gamma_3d, roi, &state)) return false;
  o.light_contrast_threshold = state.mask_threshold;
  o.projector_brightness = state.projector_intensity;
  o.exposure_time_3d = state.exposure_time / 1000;
  spec.param_2d.brightness = o.projector_brightness;
  spec.param_2d.exposure_ms = o.exposure_time_2d;
  spec.param_2d.gain = o.gain_2d;
  spec.param_2d.gamma = o.gamma_2d;
  return FindExposure2D(call, device, camera, spec, &o.exposure_time_2d);
}

// Measures the scene, lets the engine choose a brightness and one to three exposures, and writes
// them into the options: one exposure turns HDR off. The five-pattern stack is analysed at its own
// size. `note_failure` logs the measurement's failure under the call.
template <class Options>
bool FindAutoHdrSetting(const PublicCall& call, IDevice& device, Camera2D& camera, std::int32_t camera_index,
                        std::int32_t colour, bool note_failure, Options& o, const ROI& roi) {
  const CaptureClock::time_point start = CaptureClock::now();
  AutoHdrRecord record(o.light_contrast_threshold, roi);
  if (const int code = AutoHdrCaptureImage(device, camera_index, record, colour)) {
    if (note_failure) call.Fail(code, spdlog::level::err, "AutoHDRCaptureImage Error");
    return false;
  }
  const CaptureClock::time_point captured = CaptureClock::now();
  const std::unique_ptr<Buffer> stack = device.TakeBuffer(camera_index);
  const std::int32_t images = static_cast<std::int32_t>(record.analysis.imageList.size());
  if (!stack || stack->count != images || stack->frame_bytes != stack->width * stack->height) {
    call.Fail(Zelk_Error_GeneralError, spdlog::level::err, "AutoHDRCaptureImage Error");
    return false;
  }
  FPP_AutoSettingHdrExposures(record.analysis, stack->Memory(), stack->width, stack->height);
  const std::vector<std::int32_t>& chosen = record.analysis.exposures;
  if (chosen.empty()) {
    call.Fail(kNoSuitableExposure, spdlog::level::err,
              "no suitable exposure found, you can try: 1. check working distance 2. do not cover the camera");
    return false;
  }
  o.projector_brightness = record.analysis.brightness;
  if (chosen.size() == 1) {
    o.hdr_exposure_times = 0;
    o.exposure_time_3d = chosen[0];
  } else {
    const std::size_t count = std::min<std::size_t>(chosen.size(), 3);
    o.hdr_exposure_times = static_cast<std::int32_t>(count);
    for (std::size_t i = 0; i < count; ++i) o.hdr_exposuretime_content[i] = chosen[i];
    call.Log(spdlog::level::info, "hdr exposure times: {}", o.hdr_exposure_times);
  }
  o.gain_3d = 0.0f;
  camera.GetGamma(&o.gamma_3d);
  const CaptureClock::time_point end = CaptureClock::now();
  const auto ms = [](CaptureClock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  };
  call.Log(spdlog::level::info, "GetAutoHdrCaptureSetting hardware time (ms): {}, software time (ms): {}",
           ms(captured - start), ms(end - captured));
  return true;
}

// The texts of a model's noise-removal search.
struct NoiseRemovalTexts {
  const char* capture_failure;  // "Solo capture fails!" or "Duet capture fails!"
  bool range_in_message;        // the out-of-range message names the range
};

// Takes a capture with a copy of the options (no noise-removal distance, no down-sampling, nothing
// written back to the board), derives the noise-removal distance (4 × the point spacing, mm) and
// point number from its points, and captures again with the caller's options when they down-sample.
// run_capture(call, model, options, write_back) is the model's 3D capture.
template <class Model, class Options, class Capture>
bool FindNoiseRemovalSetting(const PublicCall& call, Model& model, Options& o, Capture run_capture,
                             const NoiseRemovalTexts& texts) {
  const auto capture = [&run_capture](Model& m, const Options& options, OptionWriteBack write_back) {
    return PublicCall("Capture").Run(
        false, [&](const PublicCall& inner) { return run_capture(inner, m, options, write_back); });
  };
  o.noise_removal_distance = 0;
  Options copy = o;
  copy.downsample_distance = -1.0;
  if (!capture(model, copy, OptionWriteBack::Never)) {
    call.Fail(GetLastErrorCode(), spdlog::level::err, "{}", texts.capture_failure);
    return false;
  }
  PointMap points = model.GetPointMap();
  if (!points.IsValid()) {
    call.Note(spdlog::level::err, "Pointcloud is not valid!");
    return false;
  }
  const Size size = points.GetSize();
  const double spacing = EstimatePointSpacing(points.GetPointDataConstPtr(), size.width, size.height);
  o.noise_removal_distance = spacing * 4 * 1000;
  o.noise_removal_point_number = static_cast<std::int32_t>(std::trunc(size.width * size.height * 0.0001));
  if (!(o.noise_removal_distance >= 0 && o.noise_removal_distance <= 20)) {
    if (texts.range_in_message) {
      call.Fail(kNoiseRemovalOutOfRange, spdlog::level::err,
                "SetAutoNoiseRemoval Failed: noise_removal_distance is not valid. noise_removal_distance: {}! Range "
                "is [{}, {}]",
                o.noise_removal_distance, 0, 20);
    } else {
      call.Fail(kNoiseRemovalOutOfRange, spdlog::level::err,
                "SetAutoNoiseRemoval Failed: noise_removal_distance is not valid. noise_removal_distance: {}!",
                o.noise_removal_distance);
    }
    return false;
  }
  if (o.downsample_distance > 0 && !capture(model, o, OptionWriteBack::IfChanged)) {
    call.Fail(GetLastErrorCode(), spdlog::level::err, "{}", texts.capture_failure);
    return false;
  }
  return true;
}

// Reads a camera's blue, green and red balance ratios in that order: 0 or the first failure's code.
int ReadBalanceRatios(Camera2D& camera, float* blue, float* green, float* red);

}  // namespace Zelk
