// The capture options a Duet keeps in its board's high-level store, one key per field under
// "duet_", each with the store accessor of the field's own type.
#include <zelk/duet.h>

#include <string>

#include "api/duet_capture_options.h"
#include "api/duet_codes.h"
#include "api/duet_slots.h"
#include "api/option_keys.h"
#include "api/public_call.h"
#include "foundation/error_codes.h"

namespace Zelk {
namespace {

constexpr spdlog::level::level_enum kError = spdlog::level::err;
constexpr const char* kPrefix = "duet_";

// The keys that a load always reads, in that order.
template <typename Visit>
void VisitPlainKeys(Duet::CaptureOptions& o, Visit visit) {
  visit("noise_removal_distance", o.noise_removal_distance);
  visit("noise_removal_point_number", o.noise_removal_point_number);
  visit("calc_normal", o.calc_normal);
  visit("calc_normal_radius", AsUnsigned{o.calc_normal_radius});
  visit("exposure_time_2d", o.exposure_time_2d);
  visit("exposure_time_3d", o.exposure_time_3d);
  visit("projector_brightness", o.projector_brightness);
  visit("gain_2d", o.gain_2d);
  visit("gain_3d", o.gain_3d);
  visit("gamma_2d", o.gamma_2d);
  visit("gamma_3d", o.gamma_3d);
  visit("hdr_exposure_times", o.hdr_exposure_times);
  visit("hdr_exposuretime_content_1", o.hdr_exposuretime_content[0]);
  visit("hdr_exposuretime_content_2", o.hdr_exposuretime_content[1]);
  visit("hdr_exposuretime_content_3", o.hdr_exposuretime_content[2]);
  visit("light_contrast_threshold", o.light_contrast_threshold);
  visit("edge_noise_reduction_threshold", o.edge_noise_reduction_threshold);
  visit("transform_to_camera", AsInteger<CameraID>{o.transform_to_camera});
  visit("projector_color", AsInteger<ProjectorColor>{o.projector_color});
  visit("use_projector_capturing_2d_image", o.use_projector_capturing_2d_image);
  visit("smoothness", o.smoothness);
  visit("downsample_distance", o.downsample_distance);
  visit("capture_mode", o.capture_mode);
  visit("confidence_threshold", o.confidence_threshold);
  visit("bilateral_filter_kernal_size", o.bilateral_filter_kernal_size);
  visit("bilateral_filter_depth_sigma", o.bilateral_filter_depth_sigma);
  visit("bilateral_filter_space_sigma", o.bilateral_filter_space_sigma);
}

template <typename Visit>
void VisitScanKeys(Duet::CaptureOptions& o, Visit visit) {
  visit("hdr_scan_times_1", o.hdr_scan_times[0]);
  visit("hdr_scan_times_2", o.hdr_scan_times[1]);
  visit("hdr_scan_times_3", o.hdr_scan_times[2]);
}

// The HDR group, which a load reads only when its first key is there.
template <typename Visit>
void VisitHdrKeys(Duet::CaptureOptions& o, Visit visit) {
  visit("hdr_gain_3d_1", o.hdr_gain_3d[0]);
  visit("hdr_gain_3d_2", o.hdr_gain_3d[1]);
  visit("hdr_gain_3d_3", o.hdr_gain_3d[2]);
  visit("hdr_hdr_projector_brightness_1", o.hdr_projector_brightness[0]);
  visit("hdr_hdr_projector_brightness_2", o.hdr_projector_brightness[1]);
  visit("hdr_hdr_projector_brightness_3", o.hdr_projector_brightness[2]);
}

}  // namespace

bool Duet::SaveCaptureOptionParameters(const CaptureOptions& options) {
  return PublicCall("SaveCaptureOptionParameters").Run(false, [&](const PublicCall& call) {
    DuetTarget target;
    if (!OpenedDuet(call, *this, &target)) return false;
    if (!IsDuetCaptureOptionParametersLegal(options)) {
      call.Note(kError, "Capture Options is Illegal");
      return false;
    }
    OptionKeys keys(target.Board(), kPrefix);
    CaptureOptions values = options;
    const auto write = [&keys](const char* name, auto&& field) { keys.Write(name, field); };
    VisitPlainKeys(values, write);
    write("use_auto_noise_removal", values.use_auto_noise_removal);
    write("scan_times", values.scan_times);
    VisitScanKeys(values, write);
    VisitHdrKeys(values, write);
    if (keys.sum() != 0) {
      call.Fail(Zelk_Error_SaveCaptureOptionsFailed, kError, "Zelk_Error_SaveCaptureOptionsFailed");
      return false;
    }
    SetLastError(Zelk_Error_OK);
    return true;
  });
}

bool Duet::LoadCaptureOptionParameters(CaptureOptions& options) {
  options = CaptureOptions();
  return PublicCall("LoadCaptureOptionParameters").Run(false, [&](const PublicCall& call) {
    DuetTarget target;
    if (!OpenedDuet(call, *this, &target)) return false;
    OptionKeys keys(target.Board(), kPrefix);
    const auto read = [&keys](const char* name, auto&& field) { keys.Read(name, field); };
    VisitPlainKeys(options, read);
    // Stores written before these keys existed lack them: their fields keep what such stores meant.
    keys.ReadAutoNoiseRemoval(options.use_auto_noise_removal);
    if (keys.Probe("scan_times", options.scan_times)) VisitScanKeys(options, read);
    float probe = 0.0f;
    if (keys.Probe("hdr_gain_3d_1", probe)) VisitHdrKeys(options, read);
    const BrixInfo& info = target.Board().m_brix_info;
    // A colour the board cannot show would make every capture with these options fail: one it shows
    // takes its place.
    if ((options.projector_color & info.projector_support_color) == 0) {
      options.projector_color = SupportedProjectorColor(info.projector_support_color, info.projector_calibration_color);
    }
    if (keys.sum() != 0) {
      call.Fail(Zelk_Error_LoadCaptureOptionsFailed, kError, "Zelk_Error_LoadCaptureOptionsFailed");
      return false;
    }
    if (options.capture_mode == CaptureMode_Robust) options.capture_mode = CaptureMode_Ultra;
    SetLastError(Zelk_Error_OK);
    return true;
  });
}

}  // namespace Zelk
