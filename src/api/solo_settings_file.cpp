// A Solo's stored options, custom coordinate system and camera bandwidth as a settings file, and a
// settings file checked against the device and applied to it.
#include <zelk/solo.h>

#include "api/device_info.h"
#include "api/public_call.h"
#include "api/rigid_transform.h"
#include "api/settings_file_fields.h"
#include "api/solo_slots.h"
#include "foundation/error_codes.h"

namespace Zelk {
namespace {

constexpr spdlog::level::level_enum kError = spdlog::level::err;
constexpr int kLeftKind = 1;
constexpr int kRightKind = 2;
// This shares one field with the kinds: in coordinateSelect, 1 and 2 ask for points in that
// camera's frame, 0 leaves them in the calibration frame, and 3 means a custom system, with
// customCoordinateBasedOn telling which sort.
constexpr int kCustomCoordinate = 3;
using Select = Solo::CustomTransformOptions::CoordinateSelect;

// The file kind of the camera a model works on: 1 the left camera (board index 4), 2 the right one
// (index 2), 0 for none.
std::int32_t SoloFileKind(const SoloTarget& target) {
  // A target without a camera counts as index 0, which matches neither board index below and so
  // ends as kind 0.
  const int index = target.camera ? target.camera->GetCameraInfo().index : 0;
  return index == 4 ? kLeftKind : index == 2 ? kRightKind : 0;
}

// Flattens two option structures into one record; OptionsOfRecord and TransformOfRecord split it
// again on loading. A field added here needs its counterpart there, or it is lost on the way back.
void FillRecord(const Solo::CaptureOptions& o, const Solo::CustomTransformOptions& transform, std::int32_t kind,
                SettingFileRecord* r) {
  r->cameraId = kind;
  CopyOptionsToRecord(o, r);
  r->phase_filter_range = o.phase_filter_range;
  r->truncate_z_min = o.truncate_z_min;
  r->truncate_z_max = o.truncate_z_max;
  r->bilateral_filter_kernal_size = o.bilateral_filter_kernal_size;
  r->bilateral_filter_depth_sigma = o.bilateral_filter_depth_sigma;
  r->bilateral_filter_space_sigma = o.bilateral_filter_space_sigma;
  r->roi_x = o.roi.x;
  r->roi_y = o.roi.y;
  r->roi_width = o.roi.width;
  r->roi_height = o.roi.height;
  // For the left camera (kind 1) the pair of selection and base becomes 3 and 1 for Camera, 1 and
  // 1 for a disabled custom system with transform_to_camera, and 0 and 0 without it. CaliBoard
  // writes only the 3: the record must arrive with base 0, because TransformOfRecord reads any
  // other base as Camera.
  switch (transform.coordinate_select) {
    case Select::CoordinateSelect_Camera:
      r->coordinateSelect = kCustomCoordinate;
      r->customCoordinateBasedOn = kind;
      break;
    case Select::CoordinateSelect_CaliBoard: r->coordinateSelect = kCustomCoordinate; break;
    default:
      r->coordinateSelect = o.transform_to_camera ? kind : 0;
      r->customCoordinateBasedOn = o.transform_to_camera ? kind : 0;
      break;
  }
  SetRecordPose(transform.matrix, r);
}

// Copies without checking a value. LoadSettingFromFile tests the record's fields beforehand and
// passes the result to IsSoloCaptureOptionParametersLegal before saving it.
Solo::CaptureOptions OptionsOfRecord(const SettingFileRecord& r) {
  Solo::CaptureOptions o;
  CopyRecordToOptions(r, &o);
  o.phase_filter_range = r.phase_filter_range;
  o.truncate_z_min = r.truncate_z_min;
  o.truncate_z_max = r.truncate_z_max;
  o.bilateral_filter_kernal_size = r.bilateral_filter_kernal_size;
  o.bilateral_filter_depth_sigma = r.bilateral_filter_depth_sigma;
  o.bilateral_filter_space_sigma = r.bilateral_filter_space_sigma;
  o.roi = ROI{r.roi_x, r.roi_y, r.roi_width, r.roi_height};
  // A selection of 3 gives false here, whatever the flag was when the file was saved.
  // SoloOutputFrameOf ignores the flag while a custom system is selected.
  o.transform_to_camera = r.coordinateSelect == kLeftKind || r.coordinateSelect == kRightKind;
  return o;
}

Solo::CustomTransformOptions TransformOfRecord(const SettingFileRecord& r) {
  Solo::CustomTransformOptions transform;
  // For selections 0 to 2 the default coordinate_select stays. The matrix is still taken from the
  // record below, so it has to pass the rigidity check even when no custom system is chosen.
  if (r.coordinateSelect == kCustomCoordinate) {
    transform.coordinate_select =
        r.customCoordinateBasedOn != 0 ? Select::CoordinateSelect_Camera : Select::CoordinateSelect_CaliBoard;
  }
  const Matrix4 matrix = TransformationOfRecord(r);
  std::copy(matrix.begin(), matrix.end(), transform.matrix);
  return transform;
}

}  // namespace

bool Solo::SaveSettingToFile(const char* path) {
  return PublicCall("SaveSettingToFile").Run(false, [&](const PublicCall& call) {
    if (!CheckSettingPath(call, path)) return false;
    SoloTarget target;
    if (!FindSolo(*this, &target) || !target.Opened()) {
      call.Fail(Zelk_Error_SoloNotOpen, kError, "Solo is not open!");
      return false;
    }
    // The kind comes from the slot record here, not from the camera's own info as in SoloFileKind;
    // index 4 gives 1 and any other index gives 2.
    const std::int32_t kind = target.record->camera_index == 4 ? kLeftKind : kRightKind;
    return SaveModelSettings(call, *this, path, kSoloBandwidth, nullptr,
                             [kind](const CaptureOptions& options, const CustomTransformOptions& transform,
                                    SettingFileRecord* record) { FillRecord(options, transform, kind, record); });
  });
}

bool Solo::LoadSettingFromFile(const char* path) {
  return PublicCall("LoadSettingFromFile").Run(false, [&](const PublicCall& call) {
    SettingFileRecord record;
    // The file is read before the handle is looked up, so an unreadable file is reported first
    // even when the handle is invalid too.
    if (!ReadSettingFileFor(call, path, &record)) return false;
    SoloTarget target;
    if (!FindSolo(*this, &target)) {
      call.Fail(Zelk_Error_SoloInvalid, kError, "Solo is not valid!");
      return false;
    }
    // Everything is checked before anything is applied, so that a file refused changes nothing.
    const std::int32_t kind = SoloFileKind(target);
    // The test for 0 keeps a record with cameraId 0 from matching a target that has no camera.
    // Passing it also proves that the device exists, since FindSolo takes the camera from it, and
    // target.Board() below dereferences that device.
    if (kind == 0 || record.cameraId != kind) {
      call.Fail(Zelk_Error_JsonFileError_InvalidCameraID, kError, "Zelk_Error_JsonFileError_InvalidCameraID");
      return false;
    }
    const CaptureMode supported = DescribeDevice(target.Board().m_brix_info).support_capture_mode;
    if (!CheckSettingCaptureMode(call, supported, "CaptureMode is bit-invalid!", &record)) return false;
    if (!CheckRoi(ROI{record.roi_x, record.roi_y, record.roi_width, record.roi_height})) return false;
    if (!IsValidCoordinateSetting(kind, record.coordinateSelect, record.customCoordinateBasedOn)) {
      call.Fail(Zelk_Error_JsonFileError_InvalidCoordinate, kError, "Zelk_Error_JsonFileError_InvalidCoordinate");
      return false;
    }
    // The cast folds both bounds into one comparison: a level of -1 becomes 4294967295 and is
    // refused like one that is too high.
    if (static_cast<std::uint32_t>(record.smoothness) > SmoothnessLevel_Strong) {
      call.Fail(Zelk_Error_JsonFileError_InvalidSmoothLevel, kError,
                "Zelk_Error_JsonFileError_InvalidSmoothLevel, current is {}[{}, {}]",
                static_cast<std::uint32_t>(record.smoothness), 0, 3);
      return false;
    }
    if (!CheckSettingBandwidth(call, record.bandwidth_int, kSoloBandwidth)) return false;
    const CaptureOptions options = OptionsOfRecord(record);
    // Being open is tested only after the file's own fields, so a closed Solo still gets the
    // specific error for a bad file. SetLastError follows Fail, which makes the save failure the
    // last code set on this path.
    if (!target.Opened()) {
      call.Fail(Zelk_Error_SoloNotOpen, kError, "Solo is not open!");
      SetLastError(Zelk_Error_SaveCaptureOptionsFailed);
      return false;
    }
    if (!IsSoloCaptureOptionParametersLegal(options)) {
      SetLastError(Zelk_Error_SaveCaptureOptionsFailed);
      return false;
    }
    const CustomTransformOptions transform = TransformOfRecord(record);
    // StoreTransformation makes the same test, but only once SetCustomTransformation is called.
    // Without it here, a file with a bad matrix would already have had its capture options saved.
    if (!IsRigidTransform(transform.matrix)) {
      call.Fail(414, kError, "Solo set custom transfromation not valid!");
      return false;
    }

    // The three writes below run in this order with no rollback: if the transformation or the
    // bandwidth fails, what was applied before it stays applied.
    if (!SaveCaptureOptionParameters(options)) {
      SetLastError(Zelk_Error_SaveCaptureOptionsFailed);
      return false;
    }
    if (!SetCustomTransformation(transform)) {
      call.Note(kError, "SetCustomTransformation Error");
      return false;
    }
    // The file holds the bandwidth in whole hundredths and SetBandwidth takes a fraction, so 50
    // becomes 0.5.
    if (!SetBandwidth(static_cast<float>(record.bandwidth_int) / 100.0f)) {
      call.Note(kError, "SetBandwidth Error");
      return false;
    }
    SetLastError(Zelk_Error_OK);
    return true;
  });
}

}  // namespace Zelk
