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

// The keys that a load always reads.
template <typename Visit>
void VisitPlainKeys(Duet::CaptureOptions& o, Visit visit) {
  VisitSharedOptionKeys(o, visit);
  visit("edge_noise_reduction_threshold", o.edge_noise_reduction_threshold);
  visit("transform_to_camera", AsInteger<CameraID>{o.transform_to_camera});
  visit("projector_color", AsInteger<ProjectorColor>{o.projector_color});
}

template <typename Visit>
void VisitScanKeys(Duet::CaptureOptions& o, Visit visit) {
  visit("hdr_scan_times_1", o.hdr_scan_times[0]);
  visit("hdr_scan_times_2", o.hdr_scan_times[1]);
  visit("hdr_scan_times_3", o.hdr_scan_times[2]);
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
    VisitHdrGainKeys(values, write);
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
    if (keys.Probe("hdr_gain_3d_1", probe)) VisitHdrGainKeys(options, read);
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
