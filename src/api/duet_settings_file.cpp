// A Duet's stored options, custom coordinate system and camera bandwidth as a settings file, and a
// settings file checked against the device and applied to it.
#include <zelk/duet.h>

#include "api/device_info.h"
#include "api/duet_codes.h"
#include "api/duet_slots.h"
#include "api/public_call.h"
#include "api/rigid_transform.h"
#include "api/settings_file_fields.h"
#include "foundation/error_codes.h"

namespace Zelk {
namespace {

constexpr spdlog::level::level_enum kError = spdlog::level::err;
constexpr int kDuetKind = 3;
constexpr int kCustomCoordinate = 3;
using Select = Duet::CustomTransformOptions::CoordinateSelect;

// Merges two settings into the record's one coordinate choice: a custom transform takes
// precedence, and transform_to_camera is consulted only when none is selected.
void FillRecord(const Duet::CaptureOptions& o, const Duet::CustomTransformOptions& transform, SettingFileRecord* r) {
  r->cameraId = kDuetKind;
  CopyOptionsToRecord(o, r);
  r->projector_color = o.projector_color;
  r->edge_noise_reduction_threshold = o.edge_noise_reduction_threshold;
  switch (transform.coordinate_select) {
    case Select::CoordinateSelect_CameraLeft:
      r->coordinateSelect = kCustomCoordinate;
      r->customCoordinateBasedOn = CameraID_Left;
      break;
    case Select::CoordinateSelect_CameraRight:
      r->coordinateSelect = kCustomCoordinate;
      r->customCoordinateBasedOn = CameraID_Right;
      break;
    case Select::CoordinateSelect_CaliBoard: r->coordinateSelect = kCustomCoordinate; break;
    default: {
      // A value other than the two cameras is stored as 0 in both fields.
      const bool camera = o.transform_to_camera == CameraID_Left || o.transform_to_camera == CameraID_Right;
      r->coordinateSelect = camera ? o.transform_to_camera : 0;
      r->customCoordinateBasedOn = camera ? o.transform_to_camera : 0;
      break;
    }
  }
  // The matrix is stored for every choice, even when no custom coordinate system is selected.
  SetRecordPose(transform.matrix, r);
}

Duet::CaptureOptions OptionsOfRecord(const SettingFileRecord& r) {
  Duet::CaptureOptions o;
  CopyRecordToOptions(r, &o);
  o.projector_color = r.projector_color;
  o.edge_noise_reduction_threshold = r.edge_noise_reduction_threshold;
  // A coordinateSelect that names neither camera becomes CameraID_NONE.
  o.transform_to_camera = r.coordinateSelect == CameraID_Left    ? CameraID_Left
                          : r.coordinateSelect == CameraID_Right ? CameraID_Right
                                                                 : CameraID_NONE;
  return o;
}

Duet::CustomTransformOptions TransformOfRecord(const SettingFileRecord& r) {
  Duet::CustomTransformOptions transform;
  // Without a custom coordinate system the selection keeps its default. With one, a base that is
  // neither camera is read as the calibration board.
  if (r.coordinateSelect == kCustomCoordinate) {
    transform.coordinate_select = r.customCoordinateBasedOn == CameraID_Left    ? Select::CoordinateSelect_CameraLeft
                                  : r.customCoordinateBasedOn == CameraID_Right ? Select::CoordinateSelect_CameraRight
                                                                                : Select::CoordinateSelect_CaliBoard;
  }
  const Matrix4 matrix = TransformationOfRecord(r);
  std::copy(matrix.begin(), matrix.end(), transform.matrix);
  return transform;
}

}  // namespace

bool Duet::SaveSettingToFile(const char* path) {
  return PublicCall("SaveSettingToFile").Run(false, [&](const PublicCall& call) {
    if (!CheckSettingPath(call, path)) return false;
    DuetTarget target;
    // An unknown handle and a Duet that is not open give the same error here, whereas
    // LoadSettingFromFile tells them apart.
    if (!FindDuet(*this, &target) || !target.Opened()) {
      call.Fail(kDuetNotOpen, kError, "Duet is not open!");
      return false;
    }
    // FillRecord is handed over as a callback that turns the options and the transform into the
    // file's record.
    return SaveModelSettings(call, *this, path, kDuetBandwidth, "LoadCaptureOptionParameters Error", FillRecord);
  });
}

bool Duet::LoadSettingFromFile(const char* path) {
  return PublicCall("LoadSettingFromFile").Run(false, [&](const PublicCall& call) {
    SettingFileRecord record;
    if (!ReadSettingFileFor(call, path, &record)) return false;
    // The kind is checked first, since the later checks read the record by a Duet's rules.
    if (record.cameraId != kDuetKind) {
      call.Fail(Zelk_Error_JsonFileError_InvalidCameraID, kError, "Zelk_Error_JsonFileError_InvalidCameraID");
      return false;
    }
    DuetTarget target;
    if (!FindDuet(*this, &target)) {
      call.Fail(Zelk_Error_DuetInvalid, kError, "Duet is not valid!");
      return false;
    }
    // Everything is checked before anything is applied, so that a file refused changes nothing.
    const CaptureMode supported =
        target.device ? DescribeDevice(target.Board().m_brix_info).support_capture_mode : CaptureMode{};
    // The check receives the record by pointer and may adjust it, so the options must be built
    // from the record after this call.
    if (!CheckSettingCaptureMode(call, supported, "CaptureMode is bit-invalid", &record)) return false;
    if (!CheckSettingBandwidth(call, record.bandwidth_int, kDuetBandwidth)) return false;
    // The pair is checked in its stored form, because the conversions below map unknown values to
    // a default and would hide a bad one.
    if (!IsValidCoordinateSetting(kDuetKind, record.coordinateSelect, record.customCoordinateBasedOn)) {
      call.Fail(Zelk_Error_JsonFileError_InvalidCoordinate, kError, "Zelk_Error_JsonFileError_InvalidCoordinate");
      return false;
    }
    const CaptureOptions options = OptionsOfRecord(record);
    if (!target.Opened()) {
      call.Fail(kDuetNotOpen, kError, "Duet is not open!");
      return false;
    }
    // SaveCaptureOptionParameters makes the same check, but by then the applying has begun;
    // testing here keeps the refusal ahead of it.
    if (!IsDuetCaptureOptionParametersLegal(options)) {
      call.Note(kError, "Capture Options is Illegal");
      return false;
    }
    const CustomTransformOptions transform = TransformOfRecord(record);
    // This applies to every file, because TransformOfRecord fills the matrix whether or not a
    // custom coordinate system is selected.
    if (!IsRigidTransform(transform.matrix)) {
      call.Fail(kCustomTransformInvalid, kError, "Duet set custom transfromation not valid!");
      return false;
    }

    // The steps run in this order and the first failure ends the load. Settings applied by an
    // earlier step are not rolled back: if the transform is refused, the options stay saved and
    // the bandwidth is not touched.
    if (!SaveCaptureOptionParameters(options) || !SetCustomTransformation(transform)) return false;
    // The file holds the bandwidth in hundredths: 75 becomes 0.75.
    return SetBandwidth(static_cast<float>(record.bandwidth_int) / 100.0f);
  });
}

}  // namespace Zelk
