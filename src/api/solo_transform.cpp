/*
 * Keeps a Solo's custom transformation in its slot and in the board's store, and works out from it
 * the frame a capture delivers. Setting goes through StoreTransformation, which checks, scales to
 * millimetres, fills the slot and then writes the keys. Loading runs the other way: the board's
 * values refresh the slot, and a copy in metres goes to the caller. SoloOutputFrameOf reads only
 * the slot, so it sees whatever the last store or load left there.
 */
#include "api/solo_transform.h"

#include <algorithm>

#include "api/rigid_transform.h"
#include "api/transform_keys.h"
#include "foundation/error_codes.h"

namespace Zelk {
namespace {

constexpr spdlog::level::level_enum kError = spdlog::level::err;
using Select = Solo::CustomTransformOptions::CoordinateSelect;

// The slot and the store keep the translation in millimetres, callers give and get metres.
constexpr int kTranslationEntries[3] = {3, 7, 11};

// Null without a camera or for an index other than 4 or 2. The transformation then lives in the
// slot alone, and storing it still succeeds.
const char* TransformKeyPrefix(const SoloTarget& target) {
  return target.camera ? SoloKeyPrefix(target.camera->GetCameraInfo().index) : nullptr;
}

bool StoreTransformation(const PublicCall& call, const SoloTarget& target,
                         const Solo::CustomTransformOptions& options) {
  // Checked before the slot is touched, so a refused matrix leaves the current transformation in
  // force.
  if (!IsRigidTransform(options.matrix)) {
    call.Fail(414, kError, "Solo set custom transfromation not valid!");
    return false;
  }
  SoloImpl& record = *target.record;
  record.coordinate_select = options.coordinate_select;
  std::copy(options.matrix, options.matrix + 16, record.custom_matrix);
  // These are the last column of the row-major 4x4 matrix. A translation of 0.25 m is kept as 250,
  // and LoadSoloTransformation multiplies by 0.001 to return 0.25.
  for (const int i : kTranslationEntries) record.custom_matrix[i] *= 1000.0;
  const char* prefix = TransformKeyPrefix(target);
  if (prefix == nullptr) {
    SetLastError(Zelk_Error_OK);
    return true;
  }
  if (WriteTransformKeys(target.Board(), prefix, record.custom_matrix, record.coordinate_select) != 0) {
    call.Fail(Zelk_Error_SaveCaptureOptionsFailed, kError, "Zelk_Error_SaveCaptureOptionsFailed");
    return false;
  }
  SetLastError(Zelk_Error_OK);
  return true;
}

}  // namespace

bool LoadSoloTransformation(const PublicCall& call, const SoloTarget& target, Solo::CustomTransformOptions* options) {
  SoloImpl& record = *target.record;
  if (const char* prefix = TransformKeyPrefix(target)) {
    Brix& board = target.Board();
    // The probe's sum is nonzero as soon as one of the keys is missing or not a number, and the
    // default then replaces the whole set, not just the bad key.
    if (ProbeTransformKeys(board, prefix) != 0) {
      call.Log(spdlog::level::info, "Have not set custom transform matrix in brix!");
      if (!StoreTransformation(call, target, Solo::CustomTransformOptions())) {
        SetLastError(Zelk_Error_LoadCaptureOptionsFailed);
        return false;
      }
    }
    if (ReadTransformKeys(board, prefix, record.custom_matrix, &record.coordinate_select) != 0) {
      call.Fail(Zelk_Error_LoadCaptureOptionsFailed, kError, "Zelk_Error_LoadCaptureOptionsFailed");
      return false;
    }
  }
  options->coordinate_select = static_cast<Select>(record.coordinate_select);
  std::copy(record.custom_matrix, record.custom_matrix + 16, options->matrix);
  // Only the caller's copy is scaled; the slot must stay in millimetres for SoloOutputFrameOf.
  for (const int i : kTranslationEntries) options->matrix[i] *= 0.001;
  return true;
}

bool Solo::SetCustomTransformation(const CustomTransformOptions& options) {
  return PublicCall("SetCustomTransformation").Run(false, [&](const PublicCall& call) {
    SoloTarget target;
    // The order matters: Opened() dereferences the record, which FindSolo fills only for a valid
    // handle.
    if (!FindSolo(*this, &target) || !target.Opened()) {
      call.Fail(Zelk_Error_SoloNotOpen, kError, "Solo is not open!");
      return false;
    }
    return StoreTransformation(call, target, options);
  });
}

// Not a pure read: through LoadSoloTransformation it overwrites the slot from the board, and
// writes the default to the board when keys are lacking.
bool Solo::GetCustomTransformation(CustomTransformOptions& options) {
  return PublicCall("GetCustomTransformation").Run(false, [&](const PublicCall& call) {
    SoloTarget target;
    if (!FindSolo(*this, &target) || !target.Opened()) {
      call.Fail(Zelk_Error_SoloNotOpen, kError, "Solo is not open!");
      return false;
    }
    return LoadSoloTransformation(call, target, &options);
  });
}

SoloOutputFrame SoloOutputFrameOf(const SoloImpl& record, const double r[9], const double t[3],
                                  bool transform_to_camera) {
  SoloOutputFrame frame;
  const double* c = record.custom_matrix;
  switch (record.coordinate_select) {
    case Select::CoordinateSelect_Disabled:
      // Rotation and translation are filled in even when the flag is false, so a caller must look
      // at applied before using them.
      frame.applied = transform_to_camera;
      std::copy(r, r + 9, frame.rotation);
      std::copy(t, t + 3, frame.translation);
      break;
    case Select::CoordinateSelect_Camera:
      // The custom matrix follows the calibration: its first three rows times [R T; 0 0 0 1].
      frame.applied = true;
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
          // The custom matrix has four entries per row and the calibration rotation three, hence
          // the differing strides. For i = 1 and j = 2 this is c[4]*r[2] + c[5]*r[5] + c[6]*r[8].
          frame.rotation[3 * i + j] = c[4 * i] * r[j] + c[4 * i + 1] * r[3 + j] + c[4 * i + 2] * r[6 + j];
        }
        frame.translation[i] = c[4 * i] * t[0] + c[4 * i + 1] * t[1] + c[4 * i + 2] * t[2] + c[4 * i + 3];
      }
      break;
    case Select::CoordinateSelect_CaliBoard:
      frame.applied = true;
      for (int i = 0; i < 3; ++i) {
        // The custom matrix acts directly on calibration-frame points here; r and t serve only for
        // the camera centre below.
        for (int j = 0; j < 3; ++j) frame.rotation[3 * i + j] = c[4 * i + j];
        frame.translation[i] = c[4 * i + 3];
      }
      break;
    default: break;
  }
  // The camera centre in the calibration frame is -Rᵀ·T; the output frame moves it like every point.
  double centre[3];
  // This is the point p for which R·p + T is zero. With R the identity and T = (0, 0, 500) it is
  // (0, 0, -500), and transforming to the camera then moves it to the origin.
  for (int j = 0; j < 3; ++j) centre[j] = -(r[j] * t[0] + r[3 + j] * t[1] + r[6 + j] * t[2]);
  for (int i = 0; i < 3; ++i) {
    const double* row = frame.rotation + 3 * i;
    frame.camera_centre[i] =
        frame.applied ? row[0] * centre[0] + row[1] * centre[1] + row[2] * centre[2] + frame.translation[i] : centre[i];
  }
  return frame;
}

}  // namespace Zelk
