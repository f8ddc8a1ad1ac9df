// The Duet capture options: their defaults, their comparison and the checks of a record.
#include "api/duet_capture_options.h"

#include "api/duet_codes.h"
#include "api/duet_slots.h"
#include "api/option_fields.h"
#include "api/public_call.h"
#include "foundation/error_codes.h"

namespace Zelk {
namespace {

constexpr spdlog::level::level_enum kError = spdlog::level::err;

}  // namespace

// HDR starts switched off by a count of 0, though its arrays already hold usable values. The
// exposures of 11 are the lowest that white light allows; a laser board needs a 3D time of at
// least 20, so there the default has to be raised before CheckDuetCaptureSettings accepts it.
Duet::CaptureOptions::CaptureOptions()
    : transform_to_camera(CameraID_Left),
      projector_brightness(240),
      calc_normal(false),
      calc_normal_radius(5),
      light_contrast_threshold(3),
      edge_noise_reduction_threshold(2),
      exposure_time_2d(11),
      exposure_time_3d(11),
      gain_2d(0.0f),
      gain_3d(0.0f),
      hdr_exposure_times(0),
      hdr_exposuretime_content{11, 20, 50},
      hdr_gain_3d{0.0f, 0.0f, 0.0f},
      hdr_projector_brightness{240, 240, 240},
      gamma_2d(1.0f),
      gamma_3d(1.0f),
      projector_color(ProjectorColor_Blue),
      use_projector_capturing_2d_image(true),
      smoothness(SmoothnessLevel_Off),
      use_auto_noise_removal(true),
      noise_removal_distance(0.0),
      noise_removal_point_number(40),
      downsample_distance(0.0),
      capture_mode(CaptureMode_Normal),
      confidence_threshold(0.0),
      scan_times(1),
      hdr_scan_times{1, 1, 1},
      bilateral_filter_kernal_size(0),
      bilateral_filter_depth_sigma(0.0),
      bilateral_filter_space_sigma(0.0) {}

// RunDuetCapture2D decides by this whether to save, so a field added to the options has to be
// added here too, or a change in it alone goes unnoticed. Floating fields are compared exactly,
// and the HDR arrays in full even while HDR is off.
bool DuetCaptureOptionsEqual(const Duet::CaptureOptions& a, const Duet::CaptureOptions& b) {
  return a.transform_to_camera == b.transform_to_camera && a.projector_brightness == b.projector_brightness &&
         a.calc_normal == b.calc_normal && a.calc_normal_radius == b.calc_normal_radius &&
         a.light_contrast_threshold == b.light_contrast_threshold &&
         a.edge_noise_reduction_threshold == b.edge_noise_reduction_threshold &&
         a.exposure_time_2d == b.exposure_time_2d && a.exposure_time_3d == b.exposure_time_3d &&
         a.gain_2d == b.gain_2d && a.gain_3d == b.gain_3d && a.hdr_exposure_times == b.hdr_exposure_times &&
         SameArray(a.hdr_exposuretime_content, b.hdr_exposuretime_content) && SameArray(a.hdr_gain_3d, b.hdr_gain_3d) &&
         SameArray(a.hdr_projector_brightness, b.hdr_projector_brightness) && a.gamma_2d == b.gamma_2d &&
         a.gamma_3d == b.gamma_3d && a.projector_color == b.projector_color &&
         a.use_projector_capturing_2d_image == b.use_projector_capturing_2d_image && a.smoothness == b.smoothness &&
         a.use_auto_noise_removal == b.use_auto_noise_removal && a.noise_removal_distance == b.noise_removal_distance &&
         a.noise_removal_point_number == b.noise_removal_point_number &&
         a.downsample_distance == b.downsample_distance && a.capture_mode == b.capture_mode &&
         a.confidence_threshold == b.confidence_threshold && a.scan_times == b.scan_times &&
         SameArray(a.hdr_scan_times, b.hdr_scan_times) &&
         a.bilateral_filter_kernal_size == b.bilateral_filter_kernal_size &&
         a.bilateral_filter_depth_sigma == b.bilateral_filter_depth_sigma &&
         a.bilateral_filter_space_sigma == b.bilateral_filter_space_sigma;
}

// The order of the list decides which name is reported when several fields are bad. The three HDR
// gains are tested even with HDR off, since they belong to the record all the same. A new floating
// field needs its own entry.
const char* NonFiniteDuetOption(const Duet::CaptureOptions& o) {
  return FirstNonFinite({
      {"gain_2d", o.gain_2d},
      {"gain_3d", o.gain_3d},
      {"hdr_gain_3d[0]", o.hdr_gain_3d[0]},
      {"hdr_gain_3d[1]", o.hdr_gain_3d[1]},
      {"hdr_gain_3d[2]", o.hdr_gain_3d[2]},
      {"gamma_2d", o.gamma_2d},
      {"gamma_3d", o.gamma_3d},
      {"noise_removal_distance", o.noise_removal_distance},
      {"downsample_distance", o.downsample_distance},
      {"confidence_threshold", o.confidence_threshold},
      {"bilateral_filter_depth_sigma", o.bilateral_filter_depth_sigma},
      {"bilateral_filter_space_sigma", o.bilateral_filter_space_sigma},
  });
}

// Two passes over the same list: the first looks for the calibrated colour, the second takes
// whatever is supported first. With green and blue supported and red calibrated, the first pass
// finds nothing and the second returns green.
ProjectorColor SupportedProjectorColor(std::int32_t supported, std::int32_t calibrated) {
  const std::int32_t colours[4] = {ProjectorColor_Red, ProjectorColor_Green, ProjectorColor_Blue, ProjectorColor_White};
  for (const std::int32_t colour : colours) {
    // Equality, not a mask, ties the calibrated value to one colour; a combination or 0 matches
    // none and leads to the second pass.
    if (colour == calibrated && (supported & colour) != 0) return static_cast<ProjectorColor>(colour);
  }
  for (const std::int32_t colour : colours) {
    if ((supported & colour) != 0) return static_cast<ProjectorColor>(colour);
  }
  // Reached when none of the four is supported, for instance with a mask of 0.
  return ProjectorColor_Blue;
}

// Tests the fields in a fixed order and reports the first that fails, mostly with codes of its
// own. The light limits of the single exposures are not part of it: white with a 3D time of 5 can
// pass here and is still refused by CheckDuetCaptureSettings.
bool Duet::IsDuetCaptureOptionParametersLegal(const CaptureOptions& o) {
  return PublicCall("IsDuetCaptureOptionParametersLegal").Run(false, [&](const PublicCall& call) {
    const auto outside = [](std::int32_t value, std::int32_t low, std::int32_t high) {
      return value < low || value > high;
    };
    if (outside(o.light_contrast_threshold, 0, 10) || outside(o.edge_noise_reduction_threshold, 0, 10)) {
      call.Log(kError, "duet noise reduction parameters is not valid!");
      call.Fail(608, kError,
                "duet noise reduction parameters is not valid! light_contrast_threshold: {}[{}, {}], "
                "edge_noise_reduction_threshold: {}[{}, {}]",
                o.light_contrast_threshold, 0, 10, o.edge_noise_reduction_threshold, 0, 10);
      return false;
    }
    // Written as a negated range so that NaN fails too: both comparisons with NaN are false, and
    // the negation turns that into a refusal. A plain test for below 0 or above 20 would let it
    // through.
    if (!(o.noise_removal_distance >= 0 && o.noise_removal_distance <= 20)) {
      call.Fail(609, kError, "removal range is not valid! current is {}[{}, {}]", o.noise_removal_distance, 0, 20);
      return false;
    }
    // There is no upper limit; 0 is accepted.
    if (o.noise_removal_point_number < 0) {
      call.Fail(610, kError, "removal range is not valid!, current is {}[{}, ]", o.noise_removal_point_number, 0);
      return false;
    }
    if (outside(o.exposure_time_2d, 3, 100)) {
      call.Fail(611, kError, "set 2d exposure time: {}[{}, {}] invalid", o.exposure_time_2d, 3, 100);
      return false;
    }
    if (outside(o.exposure_time_3d, 3, 100)) {
      call.Fail(611, kError, "set 3d exposure time: {}[{}, {}] invalid", o.exposure_time_3d, 3, 100);
      return false;
    }
    if (outside(o.projector_brightness, 1, 240)) {
      call.Fail(612, kError, "projector brightness is not valid! current is {}[{}, {}]", o.projector_brightness, 1,
                240);
      return false;
    }
    // Catches the floating fields that have no range test here, such as the gains, the gammas and
    // the filter sigmas. The pointer is null when all are finite, so the branch is entered only
    // with a name to report.
    if (const char* field = NonFiniteDuetOption(o)) {
      call.Fail(Zelk_Error_InvalidInput, kError, "{} is not a finite number!", field);
      return false;
    }
    // The HDR check runs as a nested call and reports its own message and code, so nothing is
    // added here.
    if (!CheckHdrExposure(o)) return false;
    DuetTarget target;
    // The short circuit keeps Board() from being reached without a device. A handle that is not
    // found, or has no device, yields a mask of 0, and then any colour fails with 607.
    const std::int32_t supported =
        FindDuet(*this, &target) && target.device ? target.Board().m_brix_info.projector_support_color : 0;
    // One shared bit is enough here, whereas CheckDuetProjectorColor also demands a single colour.
    if ((o.projector_color & supported) == 0) {
      call.Fail(607, kError, "projector color is not in support projector colors!");
      call.Log(spdlog::level::info, "projector_color:{}", static_cast<int>(o.projector_color));
      call.Log(spdlog::level::info, "support_color:{}", supported);
      return false;
    }
    return true;
  });
}

// A count of 0 means HDR is off and passes without a look at the times, so leftover values in the
// array do no harm.
bool Duet::CheckHdrExposure(const CaptureOptions& o) const {
  return PublicCall("CheckHdrExposure").Run(false, [&](const PublicCall& call) {
    if (o.hdr_exposure_times == 0) {
      call.Log(spdlog::level::info, "HDR function is not open.");
      return true;
    }
    // Besides refusing 1 and negative counts, this keeps the loop below inside the three entries
    // of the array.
    if (o.hdr_exposure_times != 2 && o.hdr_exposure_times != 3) {
      call.Fail(Zelk_Error_OutOfRange, kError,
                "The number of HDR exposure times value is not valid! It should be 2 or 3.");
      return false;
    }
    // Counts from 1 because the number goes into the messages, hence the index i - 1. Only the
    // entries in use are tested: with a count of 2 the third may hold anything.
    for (int i = 1; i <= o.hdr_exposure_times; ++i) {
      const std::int32_t e = o.hdr_exposuretime_content[i - 1];
      call.Log(spdlog::level::debug, "the HDR exposure time content:{}", e);
      // White is tested before the general range, so a time of 2 reports the light limit. A white
      // time of 120 passes this test and is refused by the next one.
      if (o.projector_color == ProjectorColor_White && e < 11) {
        call.Fail(
            kExposureOutOfLightRange, kError,
            "the {} time HDR exposure_time is not valid! White Color Exposure Time Out Range. current is {}[{}, ]", i,
            e, 11);
        return false;
      }
      if (e < 3 || e > 100) {
        call.Fail(Zelk_Error_OutOfRange, kError, "the {} time HDR exposure_time is not valid! current is {}[{}, {}]", i,
                  e, 3, 100);
        return false;
      }
    }
    return true;
  });
}

}  // namespace Zelk
