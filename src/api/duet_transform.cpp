// The custom transformation a Duet keeps on its board, and the frame a capture's points end in.
#include "api/duet_transform.h"

#include <algorithm>

#include "api/duet_codes.h"
#include "api/rigid_transform.h"
#include "api/transform_keys.h"
#include "foundation/error_codes.h"

namespace Zelk {
namespace {

constexpr spdlog::level::level_enum kError = spdlog::level::err;
constexpr const char* kPrefix = "duet_";
using Select = Duet::CustomTransformOptions::CoordinateSelect;

// The slot and the store keep the translation in millimetres, callers give and get metres.
constexpr int kTranslationEntries[3] = {3, 7, 11};

// Checks the matrix before the slot or the board changes, so a refused matrix leaves both as they
// were. The caller must have a listed device, because Board() dereferences it.
bool StoreTransformation(const PublicCall& call, const DuetTarget& target,
                         const Duet::CustomTransformOptions& options) {
  if (!IsRigidTransform(options.matrix)) {
    call.Fail(kCustomTransformInvalid, kError, "Duet set custom transfromation not valid!");
    return false;
  }
  DuetImpl& record = *target.record;
  record.coordinate_select = options.coordinate_select;
  std::copy(options.matrix, options.matrix + 16, record.custom_matrix);
  // Only the translation is scaled, the rotation has no unit: an entry of 0.25 m is kept as 250.
  for (const int i : kTranslationEntries) record.custom_matrix[i] *= 1000.0;
  if (WriteTransformKeys(target.Board(), kPrefix, record.custom_matrix, record.coordinate_select) != 0) {
    SetLastError(Zelk_Error_SaveCaptureOptionsFailed);
    return false;
  }
  SetLastError(Zelk_Error_OK);
  return true;
}

}  // namespace

bool LoadDuetTransformation(const PublicCall& call, const DuetTarget& target, Duet::CustomTransformOptions* options) {
  DuetImpl& record = *target.record;
  Brix& board = target.Board();
  // A nonzero probe means the keys are not there yet. Storing the default options first lets the
  // read below succeed on a board that never had a transformation.
  if (ProbeTransformKeys(board, kPrefix) != 0) {
    call.Log(spdlog::level::info, "Have not set custom transform matrix in brix!");
    if (!StoreTransformation(call, target, Duet::CustomTransformOptions())) {
      // Replaces the save error that StoreTransformation has set, so a caller that loads sees a
      // load failure.
      SetLastError(Zelk_Error_LoadCaptureOptionsFailed);
      return false;
    }
  }
  if (ReadTransformKeys(board, kPrefix, record.custom_matrix, &record.coordinate_select) != 0) {
    SetLastError(Zelk_Error_LoadCaptureOptionsFailed);
    return false;
  }
  options->coordinate_select = static_cast<Select>(record.coordinate_select);
  std::copy(record.custom_matrix, record.custom_matrix + 16, options->matrix);
  // Scales the caller's copy only, 250 back to 0.25; the slot stays in millimetres for
  // DuetOutputFrameOf.
  for (const int i : kTranslationEntries) options->matrix[i] *= 0.001;
  return true;
}

bool Duet::SetCustomTransformation(const CustomTransformOptions& options) {
  return PublicCall("SetCustomTransformation").Run(false, [&](const PublicCall& call) {
    DuetTarget target;
    // An invalid handle and a closed model get the same refusal here, unlike in OpenedDuet.
    // Opened() also guarantees the device that Board() needs.
    if (!FindDuet(*this, &target) || !target.Opened()) {
      call.Fail(kDuetNotOpen, kError, "Duet is not open!");
      return false;
    }
    return StoreTransformation(call, target, options);
  });
}

bool Duet::GetCustomTransformation(CustomTransformOptions& options) {
  return PublicCall("GetCustomTransformation").Run(false, [&](const PublicCall& call) {
    DuetTarget target;
    if (!FindDuet(*this, &target) || !target.Opened()) {
      call.Fail(kDuetNotOpen, kError, "Duet is not open!");
      return false;
    }
    return LoadDuetTransformation(call, target, &options);
  });
}

DuetOutputFrame DuetOutputFrameOf(const DuetImpl& record, const DuetFpp& engine, CameraID transform_to_camera) {
  DuetOutputFrame frame;
  const bool custom = record.coordinate_select != Select::CoordinateSelect_Disabled;
  // An enabled custom transformation overrides the camera in the capture options: with CameraRight
  // selected, a request for the left camera still uses the right one. The calibration board
  // selection falls to the left camera, which then serves only for the camera centre.
  const bool right =
      custom ? record.coordinate_select == Select::CoordinateSelect_CameraRight : transform_to_camera == CameraID_Right;
  const FppCameraModel& camera = right ? engine.right_camera : engine.left_camera;
  const double* r = camera.R;
  const double* t = camera.T;
  if (!custom) {
    // Any other camera id leaves the points where they are. The left pose is still copied into the
    // frame, so users must look at applied before using the rotation and translation.
    frame.applied = transform_to_camera == CameraID_Left || transform_to_camera == CameraID_Right;
    std::copy(r, r + 9, frame.rotation);
    std::copy(t, t + 3, frame.translation);
  } else {
    // The custom matrix follows the chosen camera's frame, or the calibration frame itself: its
    // first three rows times [R T; 0 0 0 1].
    const bool board = record.coordinate_select == Select::CoordinateSelect_CaliBoard;
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double zero[3] = {0, 0, 0};
    const double* cr = board ? identity : r;
    const double* ct = board ? zero : t;
    const double* m = record.custom_matrix;
    frame.applied = true;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        // Row i of the custom rotation times column j of the camera's. The translation below is
        // the custom rotation times T plus the custom offset: with an identity rotation, T = (5,
        // 0, 0) and an offset of 10 in x give 15.
        frame.rotation[3 * i + j] = m[4 * i] * cr[j] + m[4 * i + 1] * cr[3 + j] + m[4 * i + 2] * cr[6 + j];
      }
      frame.translation[i] = m[4 * i] * ct[0] + m[4 * i + 1] * ct[1] + m[4 * i + 2] * ct[2] + m[4 * i + 3];
    }
  }
  // The camera centre in the calibration frame is -Rᵀ·T; the output frame moves it like every point.
  double centre[3];
  // Walks down column j of R, which is the transpose's row j. With R the identity and T = (-100,
  // 0, 0) the centre is (100, 0, 0).
  for (int j = 0; j < 3; ++j) centre[j] = -(r[j] * t[0] + r[3 + j] * t[1] + r[6 + j] * t[2]);
  for (int i = 0; i < 3; ++i) {
    const double* row = frame.rotation + 3 * i;
    // Without a custom matrix an applied frame is the camera's own, so this comes out as the
    // origin up to rounding: R · (-Rᵀ·T) + T = 0.
    frame.camera_centre[i] =
        frame.applied ? row[0] * centre[0] + row[1] * centre[1] + row[2] * centre[2] + frame.translation[i] : centre[i];
  }
  return frame;
}

}  // namespace Zelk
