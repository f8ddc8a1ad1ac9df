/*
 * Refuses 3D capture options that the board's light source or the engine's limits rule out, before
 * anything is projected. Both checks only read the options and the board's info, keep no state and
 * stop at the first failure, so the caller gets one message and one code at a time. They are
 * independent: passing the settings check says nothing about whether the board can show the
 * colour.
 */
#include "api/duet_capture_checks.h"

#include "acquisition/collection_param.h"
#include "api/duet_codes.h"
#include "foundation/error_codes.h"

namespace Zelk {
namespace {

constexpr spdlog::level::level_enum kError = spdlog::level::err;

bool Within(std::int32_t value, std::int32_t low, std::int32_t high) { return value >= low && value <= high; }

}  // namespace

bool CheckDuetCaptureSettings(const PublicCall& call, const BrixInfo& board, const Duet::CaptureOptions& o) {
  if (!Within(o.light_contrast_threshold, 0, 10) || !Within(o.edge_noise_reduction_threshold, 0, 10)) {
    call.Fail(Zelk_Error_OutOfRange, kError,
              "duet noise reduction parameters is not valid! light_contrast_threshold: {}[{}, {}], "
              "edge_noise_reduction_threshold: {}[{}, {}]",
              o.light_contrast_threshold, 0, 10, o.edge_noise_reduction_threshold, 0, 10);
    return false;
  }
  // The light limits come before the general range, so a white 3D time of 2 reports
  // kExposureOutOfLightRange while a blue one on a board without laser reports
  // Zelk_Error_OutOfRange. A laser board needs 20 whatever the colour.
  if (board.hardware_version == kLaserBoardVersion) {
    if (o.exposure_time_3d < 20) {
      call.Fail(kExposureOutOfLightRange, kError, "exposure_time_3d out of range, current is {}[{}, ]",
                o.exposure_time_3d, 20);
      return false;
    }
  } else if (o.projector_color == ProjectorColor_White) {
    if (o.exposure_time_3d < 11) {
      call.Fail(kExposureOutOfLightRange, kError, "exposure_time_3d out of range, current is {}[{}, ]",
                o.exposure_time_3d, 11);
      return false;
    }
    // Without the projector's light the 2D time is held only to the general range, so 5 passes.
    if (o.use_projector_capturing_2d_image && o.exposure_time_2d < 11) {
      call.Fail(kExposureOutOfLightRange, kError, "exposure_time_2d out of range, current is {}[{}, {}]",
                o.exposure_time_2d, 11, 100);
      return false;
    }
  }
  // This also supplies the upper bound of the light limits above: a time of 120 in white passes
  // there and fails here.
  if (!Within(o.exposure_time_2d, 3, 100)) {
    call.Fail(Zelk_Error_OutOfRange, kError, "exposure_time_2d out of value {}[{}, {}]!", o.exposure_time_2d, 3, 100);
    return false;
  }
  if (!Within(o.exposure_time_3d, 3, 100)) {
    call.Fail(Zelk_Error_OutOfRange, kError, "exposure_time_3d out of value {}[{}, {}]!", o.exposure_time_3d, 3, 100);
    return false;
  }
  if (!Within(o.projector_brightness, 1, 240)) {
    call.Fail(Zelk_Error_OutOfRange, kError, "projector brightness out of valud {}[1, 240]!", o.projector_brightness);
    return false;
  }
  return true;
}

bool CheckDuetProjectorColor(const PublicCall& call, const BrixInfo& board, ProjectorColor color) {
  if (color == ProjectorColor_None) {
    call.Fail(Zelk_Error_OutOfRange, kError, "BrixProjectorColor_Unknown");
    return false;
  }
  const bool single = color == ProjectorColor_Red || color == ProjectorColor_Green || color == ProjectorColor_Blue ||
                      color == ProjectorColor_White;
  // The mask alone would accept a combination of colours that shares one bit with the supported
  // ones, so the colour must also equal a single one.
  if (!single || (color & board.projector_support_color) == 0) {
    call.Fail(Zelk_Error_OutOfRange, kError, "Set projector_color OutRange!");
    return false;
  }
  return true;
}

}  // namespace Zelk
