// The capture options a Solo keeps in its board's high-level store, one key per field under the
// model's prefix ("solo_l_" or "solo_r_"), each with the store accessor of the field's own type.
#include <zelk/solo.h>

#include <string>

#include "api/option_keys.h"
#include "api/public_call.h"
#include "api/solo_slots.h"
#include "foundation/error_codes.h"

namespace Zelk {
namespace {

constexpr spdlog::level::level_enum kError = spdlog::level::err;

// The keys that a load always reads.
template <typename Visit>
void VisitPlainKeys(Solo::CaptureOptions& o, Visit visit) {
  VisitSharedOptionKeys(o, visit);
  visit("filter_range", o.filter_range);
  visit("phase_filter_range", o.phase_filter_range);
  visit("transform_to_camera", o.transform_to_camera);
  visit("truncate_z_min", o.truncate_z_min);
  visit("truncate_z_max", o.truncate_z_max);
}

// Save and load go through the same visitor, so a key cannot be written under one name and read
// under another. The same holds for the plain and the HDR group.
template <typename Visit>
void VisitRoiKeys(Solo::CaptureOptions& o, Visit visit) {
  visit("roi_x", o.roi.x);
  visit("roi_y", o.roi.y);
  visit("roi_w", o.roi.width);
  visit("roi_h", o.roi.height);
}

// The HDR group, which a load reads only when its first key is there.
template <typename Visit>
void VisitHdrKeys(Solo::CaptureOptions& o, Visit visit) {
  VisitHdrGainKeys(o, visit);
  visit("hdr_hdr_scan_times_1", o.hdr_scan_times[0]);
  visit("hdr_hdr_scan_times_2", o.hdr_scan_times[1]);
  visit("hdr_hdr_scan_times_3", o.hdr_scan_times[2]);
  visit("scan_times", o.scan_times);
}

}  // namespace

bool Solo::SaveCaptureOptionParameters(const CaptureOptions& options) {
  return PublicCall("SaveCaptureOptionParameters").Run(false, [&](const PublicCall& call) {
    SoloTarget target;
    if (!OpenedSolo(call, *this, &target)) return false;
    // Checked before the store is touched, so an illegal set leaves the stored options as they
    // were.
    if (!IsSoloCaptureOptionParametersLegal(options)) {
      SetLastError(Zelk_Error_InvalidInput);
      return false;
    }
    const char* prefix = SoloKeyPrefix(target.record->camera_index);
    if (prefix == nullptr) {
      call.Fail(Zelk_Error_SaveCaptureOptionsFailed, kError, "Not correct camera index for saving capture options!");
      return false;
    }
    OptionKeys keys(target.Board(), prefix);
    // The visitors take a non-const reference because a load assigns through it; a save therefore
    // works on a copy of its const argument.
    CaptureOptions values = options;
    const auto write = [&keys](const char* name, auto&& field) { keys.Write(name, field); };
    VisitPlainKeys(values, write);
    // Kept out of VisitPlainKeys because a load reads this key through ReadAutoNoiseRemoval, which
    // copes with stores that lack it.
    write("use_auto_noise_removal", values.use_auto_noise_removal);
    VisitRoiKeys(values, write);
    VisitHdrKeys(values, write);
    call.Log(spdlog::level::info, target.record->camera_index == 4 ? "Write Left opts!" : "Write Right opts!");
    // The outcome is looked at once, after all groups have been visited. A failure does not undo
    // the other writes, so false can leave the board with a mix of old and new values.
    if (keys.sum() != 0) {
      SetLastError(Zelk_Error_SaveCaptureOptionsFailed);
      return false;
    }
    SetLastError(Zelk_Error_OK);
    return true;
  });
}

bool Solo::LoadCaptureOptionParameters(CaptureOptions& options) {
  // Reset ahead of every check: even a load that fails on a closed Solo discards the caller's
  // earlier values. It also supplies the defaults for fields whose keys turn out to be absent.
  options = CaptureOptions();
  return PublicCall("LoadCaptureOptionParameters").Run(false, [&](const PublicCall& call) {
    SoloTarget target;
    if (!OpenedSolo(call, *this, &target)) return false;
    const char* prefix = SoloKeyPrefix(target.record->camera_index);
    if (prefix == nullptr) {
      call.Fail(Zelk_Error_LoadCaptureOptionsFailed, kError, "Not correct camera index for loading capture options!");
      return false;
    }
    OptionKeys keys(target.Board(), prefix);
    const auto read = [&keys](const char* name, auto&& field) { keys.Read(name, field); };
    VisitPlainKeys(options, read);
    // Stores written before these keys existed lack them: their fields keep what such stores meant.
    keys.ReadAutoNoiseRemoval(options.use_auto_noise_removal);
    // roi_x stands for the whole group: when it is found, all four keys are read and each of them
    // counts towards keys.sum().
    if (keys.Probe("roi_x", options.roi.x)) {
      VisitRoiKeys(options, read);
    } else {
      // Without a stored region, the one derived from an empty ROI is used instead of the default
      // member.
      options.roi = AutoAdjustRoi(ROI{});
    }
    // The probed gain goes into a throwaway variable. When the key is absent, the gains, the HDR
    // scan times and scan_times all keep the defaults set at the top.
    float probe = 0.0f;
    if (keys.Probe("hdr_gain_3d_1", probe)) VisitHdrKeys(options, read);
    if (keys.sum() != 0) {
      call.Fail(Zelk_Error_LoadCaptureOptionsFailed, kError, "Zelk_Error_LoadCaptureOptionsFailed");
      return false;
    }
    // Robust never comes out of a successful load: options saved with it are returned as Ultra, so
    // a save followed by a load need not give equal records.
    if (options.capture_mode == CaptureMode_Robust) options.capture_mode = CaptureMode_Ultra;
    SetLastError(Zelk_Error_OK);
    return true;
  });
}

}  // namespace Zelk
