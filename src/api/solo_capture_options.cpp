/*
 * Holds the defaults of the capture options, their comparison, and checks that can be made on them
 * before a capture. Both captures use the comparison when they write options back to the board.
 * The legality check runs plain ranges first, then the finite test, then CheckHdrExposure, which
 * the 3D capture also calls by itself. The HDR check is the one that looks at the board; the other
 * ranges are fixed.
 */
#include "api/solo_capture_options.h"

#include "api/option_fields.h"
#include "api/public_call.h"
#include "api/solo_slots.h"
#include "foundation/error_codes.h"

namespace Zelk {
namespace {

constexpr spdlog::level::level_enum kError = spdlog::level::err;
constexpr std::int32_t kWhite = 8;
// Kept equal to the constant of the same name in solo_capture_checks.cpp, so that single and HDR
// exposures follow one board rule.
constexpr std::int32_t kLaserBoard = 3;

}  // namespace

// These values pass IsSoloCaptureOptionParametersLegal and leave three steps off: HDR with a count
// of 0, the bilateral filter with kernel 0, and truncation with Z limits of -9999 and 9999. The
// exposure of 11 ms is the shortest allowed in 3D on a white-light board; a laser board refuses it
// in 3D, where its minimum is 20.
Solo::CaptureOptions::CaptureOptions()
    : calc_normal(false),
      transform_to_camera(true),
      filter_range(0),
      use_auto_noise_removal(true),
      noise_removal_distance(0.0),
      noise_removal_point_number(40),
      light_contrast_threshold(3),
      phase_filter_range(0),
      exposure_time_2d(11),
      exposure_time_3d(11),
      projector_brightness(240),
      gain_2d(0.0f),
      gain_3d(0.0f),
      hdr_exposure_times(0),
      hdr_exposuretime_content{11, 20, 50},
      hdr_gain_3d{0.0f, 0.0f, 0.0f},
      hdr_scan_times{1, 1, 1},
      hdr_projector_brightness{240, 240, 240},
      calc_normal_radius(5),
      gamma_2d(1.0f),
      gamma_3d(1.0f),
      use_projector_capturing_2d_image(true),
      smoothness(SmoothnessLevel_Off),
      downsample_distance(0.0),
      capture_mode(CaptureMode_Normal),
      confidence_threshold(0.0),
      roi(),
      truncate_z_min(-9999.0),
      truncate_z_max(9999.0),
      bilateral_filter_kernal_size(0),
      bilateral_filter_depth_sigma(0.0),
      bilateral_filter_space_sigma(0.0),
      scan_times(1) {}

// Floating values are compared exactly, and the HDR arrays count even while HDR is off. An option
// left out here would not cause a write-back when it alone changes, so a new field must be added
// to this list.
bool SoloCaptureOptionsEqual(const Solo::CaptureOptions& a, const Solo::CaptureOptions& b) {
  return a.calc_normal == b.calc_normal && a.transform_to_camera == b.transform_to_camera &&
         a.filter_range == b.filter_range && a.use_auto_noise_removal == b.use_auto_noise_removal &&
         a.noise_removal_distance == b.noise_removal_distance &&
         a.noise_removal_point_number == b.noise_removal_point_number &&
         a.light_contrast_threshold == b.light_contrast_threshold && a.phase_filter_range == b.phase_filter_range &&
         a.exposure_time_2d == b.exposure_time_2d && a.exposure_time_3d == b.exposure_time_3d &&
         a.projector_brightness == b.projector_brightness && a.gain_2d == b.gain_2d && a.gain_3d == b.gain_3d &&
         a.hdr_exposure_times == b.hdr_exposure_times &&
         SameArray(a.hdr_exposuretime_content, b.hdr_exposuretime_content) && SameArray(a.hdr_gain_3d, b.hdr_gain_3d) &&
         SameArray(a.hdr_scan_times, b.hdr_scan_times) &&
         SameArray(a.hdr_projector_brightness, b.hdr_projector_brightness) &&
         a.calc_normal_radius == b.calc_normal_radius && a.gamma_2d == b.gamma_2d && a.gamma_3d == b.gamma_3d &&
         a.use_projector_capturing_2d_image == b.use_projector_capturing_2d_image && a.smoothness == b.smoothness &&
         a.downsample_distance == b.downsample_distance && a.capture_mode == b.capture_mode &&
         a.confidence_threshold == b.confidence_threshold && a.roi.x == b.roi.x && a.roi.y == b.roi.y &&
         a.roi.width == b.roi.width && a.roi.height == b.roi.height && a.truncate_z_min == b.truncate_z_min &&
         a.truncate_z_max == b.truncate_z_max && a.bilateral_filter_kernal_size == b.bilateral_filter_kernal_size &&
         a.bilateral_filter_depth_sigma == b.bilateral_filter_depth_sigma &&
         a.bilateral_filter_space_sigma == b.bilateral_filter_space_sigma && a.scan_times == b.scan_times;
}

// Gives the name of the first non-finite option in list order, or null when there is none; callers
// put the name in their message. The HDR gains are tested even with HDR off. A new floating-point
// option belongs in this list, because NaN passes range checks written as `x < low || x > high`.
const char* NonFiniteSoloOption(const Solo::CaptureOptions& o) {
  return FirstNonFinite({
      {"noise_removal_distance", o.noise_removal_distance},
      {"gain_2d", o.gain_2d},
      {"gain_3d", o.gain_3d},
      {"hdr_gain_3d[0]", o.hdr_gain_3d[0]},
      {"hdr_gain_3d[1]", o.hdr_gain_3d[1]},
      {"hdr_gain_3d[2]", o.hdr_gain_3d[2]},
      {"gamma_2d", o.gamma_2d},
      {"gamma_3d", o.gamma_3d},
      {"downsample_distance", o.downsample_distance},
      {"confidence_threshold", o.confidence_threshold},
      {"truncate_z_min", o.truncate_z_min},
      {"truncate_z_max", o.truncate_z_max},
      {"bilateral_filter_depth_sigma", o.bilateral_filter_depth_sigma},
      {"bilateral_filter_space_sigma", o.bilateral_filter_space_sigma},
  });
}

// Applies no board limits outside HDR: 5 ms in 3D passes here, yet fails at capture on a
// white-light board, where CheckCaptureExposures asks for 11. The mode, the region, the order of
// the Z limits and the bilateral ranges are left to the capture's own checks.
bool Solo::IsSoloCaptureOptionParametersLegal(const CaptureOptions& o) {
  return PublicCall("IsSoloCaptureOptionParametersLegal").Run(false, [&](const PublicCall& call) {
    if (o.filter_range < 0 || o.filter_range > 30) {
      call.Fail(613, kError, "filter range is not valid! current is {}[{}, {}]", o.filter_range, 0, 30);
      return false;
    }
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // here with 609.
    if (!(o.noise_removal_distance >= 0 && o.noise_removal_distance <= 20)) {
      call.Fail(609, kError, "removal range is not valid! current is {}[{}, {}]", o.noise_removal_distance, 0, 20);
      return false;
    }
    if (o.noise_removal_point_number < 0) {
      call.Fail(610, kError, "removal range is not valid! current is {}[{}, ]", o.noise_removal_point_number, 0);
      return false;
    }
    if (o.phase_filter_range < 0 || o.phase_filter_range > 40) {
      call.Fail(614, kError, "phase filter range is not valid! current is {}[{}, {}]", o.phase_filter_range, 0, 40);
      return false;
    }
    if (o.light_contrast_threshold < 0 || o.light_contrast_threshold > 10) {
      call.Fail(608, kError, "light_contrast_threshold is not valid, current is {}[{}, {}]", o.light_contrast_threshold,
                0, 10);
      return false;
    }
    if (o.exposure_time_2d < 3 || o.exposure_time_2d > 100) {
      call.Fail(611, kError, "exposure_time_2d is not valid! current is {}[{}, {}]", o.exposure_time_2d, 3, 100);
      return false;
    }
    if (o.exposure_time_3d < 3 || o.exposure_time_3d > 100) {
      call.Fail(611, kError, "exposure_time_3d is not valid! current is {}[{}, {}]", o.exposure_time_3d, 3, 100);
      return false;
    }
    if (o.projector_brightness < 1 || o.projector_brightness > 240) {
      call.Fail(612, kError, "projector brightness is not valid! current is {}[{}, {}]", o.projector_brightness, 1,
                240);
      return false;
    }
    if (const char* field = NonFiniteSoloOption(o)) {
      call.Fail(Zelk_Error_InvalidInput, kError, "{} is not a finite number!", field);
      return false;
    }
    call.Log(spdlog::level::info, "the HDR exposure times:{}", o.hdr_exposure_times);
    // The HDR check reports its own code on failure, so its result is passed on as it is.
    return CheckHdrExposure(o);
  });
}

// Only the first hdr_exposure_times entries are checked: with a count of 2, the third may hold any
// value.
bool Solo::CheckHdrExposure(const CaptureOptions& o) const {
  return PublicCall("CheckHdrExposure").Run(false, [&](const PublicCall& call) {
    if (o.hdr_exposure_times == 0) {
      call.Log(spdlog::level::info, "HDR function is not open.");
      return true;
    }
    if (o.hdr_exposure_times != 2 && o.hdr_exposure_times != 3) {
      call.Fail(Zelk_Error_OutOfRange, kError,
                "The number of HDR exposure times value is not valid! It should be 2 or 3.");
      return false;
    }
    // A handle whose device has gone is held to the limits of every board.
    SoloTarget target;
    const bool known = FindSolo(*this, &target) && target.device;
    const BrixInfo board = known ? target.Board().m_brix_info : BrixInfo{};
    for (int i = 1; i <= o.hdr_exposure_times; ++i) {
      const std::int32_t e = o.hdr_exposuretime_content[i - 1];
      call.Log(spdlog::level::debug, "the HDR exposure time content:{}", e);
      // A laser board has its own range and skips the white-light rule, whatever its calibration
      // color.
      if (board.hardware_version == kLaserBoard) {
        if (e < 20 || e > 100) {
          call.Fail(Zelk_Error_OutOfRange, kError,
                    "the {} time HDR exposure_time is not valid for LASER Camera! Range is: [{}, {}]", i, 20, 100);
          return false;
        }
      } else if (board.projector_calibration_color == kWhite && e <= 10) {
        call.Fail(418, kError, "the {} time HDR exposure_time is not valid for White Color! Range is: [{}, {}]", i, 11,
                  100);
        return false;
      }
      // Gives the white-light case its upper limit: 120 passes the test above and fails here with
      // OutOfRange, while 5 on such a board has already failed with 418. For a laser board the
      // narrower range above has settled it.
      if (e < 3 || e > 100) {
        call.Fail(Zelk_Error_OutOfRange, kError, "the {} time HDR exposure_time is not valid! Range is: [{}, {}]", i, 3,
                  100);
        return false;
      }
    }
    return true;
  });
}

}  // namespace Zelk
