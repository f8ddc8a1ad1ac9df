/*
 * Searches capture settings by trial collections. The 3D search repeats collection and analysis,
 * feeding each recommendation into the next pass until it stops changing. The 2D search switches
 * on the camera's automatic exposure, follows it over several collections, switches it off again
 * and clamps the exposure it finds. Collections take milliseconds, while the analysis and the
 * camera work in microseconds, so both searches convert between the two.
 */
#include "api/auto_settings.h"

#include <algorithm>

#include "foundation/last_error.h"

namespace Zelk {
namespace {

constexpr spdlog::level::level_enum kError = spdlog::level::err;
constexpr spdlog::level::level_enum kInfo = spdlog::level::info;
constexpr int kSearchPasses = 17;
constexpr int kExposurePasses = 10;
constexpr std::int32_t kAnalysisImages = 8;
constexpr float kLoopMaxUs = 100000.0f;

// The camera's automatic exposure followed over the 2D collections: 0, or the code of the collection
// or exposure read that failed. An exposure outside the window only ends the passes.
int FollowAutoExposure(const PublicCall& call, IDevice& device, Camera2D& camera, const AutoCaptureSpec& spec) {
  CollectionParam2D param = spec.param_2d;
  for (int pass = 0; pass < kExposurePasses; ++pass) {
    if (!spec.projector_passes) {
      param.use_projector = false;
      // Unlit passes only give the camera frames to adjust on; the exposure is read by
      // FindExposure2D after the last pass.
      if (const int code = device.Collect2D(param)) return code;
      continue;
    }
    float us = 0.0f;
    if (const int code = camera.GetExposureTime(&us)) {
      call.Note(kError, "Failed GetExposureTime");
      return code;
    }
    // The clamp in FindExposure2D brings such an exposure back into range, so this counts as
    // success.
    if (us < static_cast<float>(spec.limits.loop_min_us) || us > kLoopMaxUs) return 0;
    if (const int code = device.Collect2D(param)) {
      call.Note(kError, "_Solo_Collection of 2d image failed, error_code: {}", code);
      return code;
    }
    // The exposure read in this pass applies to the next one: 12500 µs becomes 12 ms. The first
    // pass therefore runs with the caller's value.
    param.exposure_ms = static_cast<std::int32_t>(us / 1000.0f);
  }
  return 0;
}

}  // namespace

AutoExposureLimits AutoExposureLimitsOf(bool laser_board, std::int32_t colour, bool use_projector_2d) {
  AutoExposureLimits limits;
  // The board is tested first, so a laser board gets 20 whatever the colour.
  if (laser_board) {
    limits.min_3d = 20;
  } else if (colour == kColorWhite) {
    limits.min_3d = 11;
    // A 2D image that the projector does not light keeps the default limits, even when the colour
    // is white.
    if (use_projector_2d) {
      limits.min_2d = 11;
      limits.loop_min_us = 11000;
    }
  }
  return limits;
}

bool SearchSystemParameters(const PublicCall& call, IDevice& device, const AutoCaptureSpec& spec, float gain,
                            float gamma, const ROI& roi, FppSystemParameters* state) {
  CollectionParam3D param;
  param.mode = kCollectPatterns;
  param.pattern_mode = PatternMode_Custom;
  param.camera_index = spec.camera_index;
  param.custom_patterns = spec.patterns;
  param.pattern_set.gain = gain;
  param.pattern_set.gamma = gamma;
  param.pattern_set.roi_x = 0;
  param.pattern_set.roi_y = 0;
  param.pattern_set.roi_width = 0;
  param.pattern_set.roi_height = 0;
  param.pattern_set.keep_roi = false;
  param.pattern_set.projector_color = spec.colour_3d;
  // Starting from the input gives output defined values even where the analysis leaves a field
  // unset.
  FppSystemParameters output = *state;
  for (int pass = 0; pass < kSearchPasses; ++pass) {
    param.pattern_set.brightness = state->projector_intensity;
    // Microseconds are cut to whole milliseconds: 12500 gives 12.
    param.pattern_set.exposure_ms = state->exposure_time / 1000;
    int code = device.Collect3D(param);
    std::unique_ptr<Buffer> frames;
    if (code == 0) frames = device.TakeBuffer(spec.camera_index);
    // The analysis reads the stack at its own size, whatever region an earlier capture used.
    if (code == 0 &&
        (!frames || frames->count != kAnalysisImages || frames->frame_bytes != frames->width * frames->height)) {
      // A missing or wrongly sized stack takes the same way out as a failed collection, before its
      // memory is read.
      code = Zelk_Error_GeneralError;
    }
    if (code != 0) {
      call.Fail(code, kError, "Solo Collection Error");
      return false;
    }
    FPP_AutoSettingSystemParameters(frames->Memory(), frames->width, frames->height, kAnalysisImages,
                                    FppRegionOrigin{roi.x, roi.y}, FppRegionSize{roi.width, roi.height}, *state, output,
                                    spec.limits.min_3d, spec.limits.max);
    // The comparison needs the old input, so it precedes the assignment. If brightness 120 yields
    // 150, the next pass runs at 150, and the loop ends when all three values come back unchanged.
    // After the last pass an unconfirmed recommendation still counts as success.
    const bool confirmed = output.mask_threshold == state->mask_threshold &&
                           output.projector_intensity == state->projector_intensity &&
                           output.exposure_time == state->exposure_time;
    *state = output;
    if (confirmed) break;
  }
  return true;
}

bool FindExposure2D(const PublicCall& call, IDevice& device, Camera2D& camera, const AutoCaptureSpec& spec,
                    std::int32_t* exposure_ms) {
  const char* model = spec.duet ? "Duet" : "Solo";
  if (const int code = camera.SetExposureTime(static_cast<float>(*exposure_ms) * 1000.0f)) {
    call.Fail(code, kError, "SetExposureTime Error");
    return false;
  }
  call.Log(kInfo, "Before GetAutoCaptureSetting, 2d exposure time={}", *exposure_ms);
  if (spec.duet) {
    int height = 0;
    int width = 0;
    const int height_code = camera.GetHeight(&height);
    const int width_code = camera.GetWidth(&width);
    if (height_code != 0 || width_code != 0 || height == 0 || width == 0) {
      // The height's code goes before the width's; two successful reads with a zero size give
      // Zelk_Error_CameraInvalid.
      const int code = height_code != 0 ? height_code : width_code != 0 ? width_code : Zelk_Error_CameraInvalid;
      call.Fail(code, kError, "Failed Get height and width!");
      return false;
    }
  }
  if (const int code = camera.OpenAutoExposureTime()) {
    if (spec.duet) {
      call.Fail(code, kError, "Failed OpenAutoExposureTime of Duet, error code: {}", code);
    } else {
      call.Fail(code, kError, "Failed OpenAutoExposureTime of Solo");
    }
    return false;
  }
  const int loop_code = FollowAutoExposure(call, device, camera, spec);
  // Only the exposure matters here, so the last image is dropped, also after a failed loop.
  device.TakeBuffer(spec.camera_index);
  if (loop_code != 0) {
    SetLastError(loop_code);
    // The failed search also has to switch automatic exposure off again; the result of that call
    // is ignored.
    camera.CloseAutoExposureTime();
    return false;
  }
  if (const int code = camera.CloseAutoExposureTime()) {
    call.Fail(code, kError, "Failed CloseAutoExposureTime of {}", model);
    return false;
  }
  if (!spec.duet) call.Log(kInfo, "Success CloseAutoExposureTime of Solo");
  float us = 0.0f;
  if (const int code = camera.GetExposureTime(&us)) {
    call.Fail(code, kInfo, "After GetAutoCaptureSetting, failed get exposure time");
    return false;
  }
  double t = us / 1000.0;
  // The negated test sends a NaN to the maximum too. 1500 µs is 1.5 ms and rises to min_2d, which
  // is 3 by default.
  if (!(t <= spec.limits.max)) t = spec.limits.max;
  if (t < spec.limits.min_2d) t = spec.limits.min_2d;
  call.Log(kInfo, "After AutoExposureTime, 2d exposure time {}--->{}", *exposure_ms, t);
  *exposure_ms = static_cast<std::int32_t>(t);
  return true;
}

int ReadBalanceRatios(Camera2D& camera, float* blue, float* green, float* red) {
  // The first failure returns at once, and the later outputs are not written.
  if (const int code = camera.GetBalanceRatio(CameraBalanceSelector_Blue, blue)) return code;
  if (const int code = camera.GetBalanceRatio(CameraBalanceSelector_Green, green)) return code;
  return camera.GetBalanceRatio(CameraBalanceSelector_Red, red);
}

}  // namespace Zelk
