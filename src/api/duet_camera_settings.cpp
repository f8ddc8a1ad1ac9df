// What a Duet reads of its cameras and board without capturing: the ranges both cameras accept, the
// shared bandwidth, temperatures, the calibration numbers read at Open and the encode map.
#include <zelk/duet.h>

#include <algorithm>

#include "api/duet_codes.h"
#include "api/duet_slots.h"
#include "api/encode_map.h"
#include "api/public_call.h"
#include "foundation/error_codes.h"

namespace Zelk {
namespace {

constexpr spdlog::level::level_enum kError = spdlog::level::err;
// Compared with the board's hardware_version to pick the laser minimum in GetExposureTimeRange.
constexpr std::int32_t kLaserBoard = 3;
// A single bit of projector_support_color, so it is tested with & and not with ==. A value of 12
// contains it (12 & 8 is 8), a value of 7 does not (7 & 8 is 0).
constexpr std::int32_t kWhite = 8;

// The overlap of a range of both cameras. False with the camera's code when one cannot answer, and
// with `no_overlap` stored (the code untouched) when the ranges are disjoint.
template <typename Get>
bool Intersect(const PublicCall& call, const Handle& duet, const char* no_overlap, float* low, float* high, Get get) {
  // The lookup is done here, so callers pass just the handle. The cameras must be open, because
  // the ranges come from the cameras themselves.
  DuetTarget target;
  if (!FindDuet(duet, &target) || !target.CamerasOpen()) {
    SetLastError(Zelk_Error_DuetInvalid);
    return false;
  }
  FloatRange left, right;
  // Pairs each camera with the range it fills. The left camera is asked first; if it fails, the
  // right one is not asked.
  for (auto [camera, range] : {std::pair{target.left.get(), &left}, std::pair{target.right.get(), &right}}) {
    if (const int code = get(*camera, range)) {
      SetLastError(code);
      return false;
    }
  }
  *low = std::max(left.min, right.min);
  *high = std::min(left.max, right.max);
  // Ranges that touch in one value still pass. Ranges of 1 to 8 and 2 to 10 give 2 to 8, while 1
  // to 2 and 3 to 4 give a low of 3 above a high of 2 and fail. By then both outputs have been
  // written, so callers pass local variables and copy them after success.
  if (*low > *high) {
    call.Note(kError, "{}", no_overlap);
    return false;
  }
  return true;
}

// The shared body of the gain and gamma queries, which differ in the getter and the texts. The
// caller's min and max are written once the overlap is known, so a failure leaves them unchanged.
template <typename Get>
bool FloatRangeOfBoth(const char* name, const Handle& duet, const char* no_overlap, float* min, float* max, Get get) {
  return PublicCall(name).Run(false, [&](const PublicCall& call) {
    if (min == nullptr || max == nullptr) {
      SetLastError(Zelk_Error_NullPointer);
      return false;
    }
    float low = 0.0f, high = 0.0f;
    if (!Intersect(call, duet, no_overlap, &low, &high, get)) return false;
    *min = low;
    *max = high;
    return true;
  });
}

// The camera of a CameraID_Left or CameraID_Right argument; false with 400 and `message` otherwise.
bool Side(const PublicCall& call, CameraID id, const char* message, bool* left) {
  if (id != CameraID_Left && id != CameraID_Right) {
    call.Fail(Zelk_Error_OutOfRange, kError, "{}", message);
    return false;
  }
  *left = id == CameraID_Left;
  return true;
}

}  // namespace

// The cameras answer in microseconds and the caller gets whole milliseconds, hence the division by
// 1000. Fractions are cut off, so an upper limit of 33999 becomes 33 ms and stays within the
// cameras' range. The outputs are untouched on failure.
bool Duet::GetExposureTimeRange(int* min_ms, int* max_ms) {
  return PublicCall("GetExposureTimeRange").Run(false, [&](const PublicCall& call) {
    if (min_ms == nullptr || max_ms == nullptr) {
      SetLastError(Zelk_Error_NullPointer);
      return false;
    }
    float low = 0.0f, high = 0.0f;
    if (!Intersect(call, *this, "Duet: Two camera exposure time range not have overlap!", &low, &high,
                   [](Camera2D& camera, FloatRange* range) { return camera.GetExposureTimeRange(range); })) {
      return false;
    }
    DuetTarget target;
    FindDuet(*this, &target);
    // A laser projector and white light need longer exposures than the cameras allow.
    const BrixInfo& board = target.Board().m_brix_info;
    // The laser test comes first, so a laser board that also supports white gets the laser
    // minimum. On a laser board a camera minimum of 5000 gives 20 ms and 25000 gives 25 ms. On
    // another board with white, 5000 gives 11 ms, while 12000 falls through to the last branch and
    // gives 12 ms.
    if (board.hardware_version == kLaserBoard) {
      *min_ms = low < 20000.0f ? 20 : static_cast<int>(low / 1000.0f);
    } else if ((board.projector_support_color & kWhite) != 0 && low < 11000.0f) {
      *min_ms = 11;
    } else {
      *min_ms = static_cast<int>(low / 1000.0f);
    }
    *max_ms = static_cast<int>(high / 1000.0f);
    return true;
  });
}

bool Duet::GetGainRange(float* min, float* max) {
  return FloatRangeOfBoth("GetGainRange", *this, "Duet: Two camera gain range not have overlap!", min, max,
                          [](Camera2D& camera, FloatRange* range) { return camera.GetGainRange(range); });
}

bool Duet::GetGammaRange(float* min, float* max) {
  return FloatRangeOfBoth("GetGammaRange", *this, "Duet: Two camera gamma range not have overlap!", min, max,
                          [](Camera2D& camera, FloatRange* range) { return camera.GetGammaRange(range); });
}

// The counterpart of SetBandwidth: that one gives each camera half, so this one reads the left
// camera and doubles it. After setting 600, each camera has been given 300, and a left camera that
// reports 300 gives 600 again.
bool Duet::GetBandwidth(float& bandwidth) {
  return PublicCall("GetBandwidth").Run(false, [&](const PublicCall& call) {
    DuetTarget target;
    if (!FindDuet(*this, &target) || !target.CamerasOpen()) {
      call.Fail(kDuetNotOpen, kError, "Duet is not open!");
      return false;
    }
    float left = 0.0f;
    const int code = target.left->GetBandwidth(&left);
    SetLastError(code);
    // On failure the caller's value is left as it was.
    if (code != 0) return false;
    bandwidth = 2.0f * left;
    return true;
  });
}

bool Duet::SetBandwidth(float bandwidth) {
  return PublicCall("SetBandwidth").Run(false, [&](const PublicCall& call) {
    DuetTarget target;
    if (!FindDuet(*this, &target) || !target.CamerasOpen()) {
      call.Fail(kDuetNotOpen, kError, "Duet is not open!");
      return false;
    }
    // Both cameras share one link: each gets half of it.
    int code = target.left->SetBandwidth(bandwidth * 0.5f);
    // The right camera is set only after the left one accepted its half. If the right one then
    // fails, its code is returned and the left camera has already been given the new value.
    if (code == 0) code = target.right->SetBandwidth(bandwidth * 0.5f);
    SetLastError(code);
    return code == 0;
  });
}

// The value comes from the board, yet the cameras must be open, and a closed Duet is reported as a
// projector that is not open. The board is given the caller's variable directly.
bool Duet::GetProjectorTemperature(float& celsius) {
  return PublicCall("GetProjectorTemperature").Run(false, [&](const PublicCall&) {
    DuetTarget target;
    if (!FindDuet(*this, &target) || !target.CamerasOpen()) {
      SetLastError(Zelk_Error_ProjectorNotOpen);
      return false;
    }
    const int code = target.Board().GetTemperature(0, &celsius);
    SetLastError(code);
    return code == 0;
  });
}

bool Duet::GetCameraTemperature(CameraID, CameraTempSelector, float&) { return true; }

// Both output arrays belong to the caller and must have room for 9 and 5 floats. Their sizes
// cannot be checked here; only null is refused.
bool Duet::GetIntrinsicParameters(CameraID camera_id, float* camera_matrix, float* distortion) {
  return PublicCall("GetIntrinsicParameters").Run(false, [&](const PublicCall& call) {
    if (camera_matrix == nullptr || distortion == nullptr) {
      SetLastError(Zelk_Error_NullPointer);
      return false;
    }
    bool left = true;
    if (!Side(call, camera_id, "GetIntrinsicParameters camera id out of range", &left)) return false;
    DuetTarget target;
    // Open cameras are not enough: the numbers are stored in the record when the Duet is opened,
    // so the full opened state is required.
    if (!FindDuet(*this, &target) || !target.Opened()) {
      call.Fail(kDuetNotOpen, kError, "Duet is not valid!");
      return false;
    }
    const DuetImpl& r = *target.record;
    const float* matrix = left ? r.left_camera_matrix : r.right_camera_matrix;
    const float* coefficients = left ? r.left_distortion : r.right_distortion;
    // The values are copied in the order in which the record holds them, without scaling or
    // transposing.
    std::copy(matrix, matrix + 9, camera_matrix);
    std::copy(coefficients, coefficients + 5, distortion);
    SetLastError(Zelk_Error_OK);
    return true;
  });
}

// The caller's array must hold 16 floats. The checks run in the same order as for the intrinsic
// parameters: null pointer, camera id, then the Duet.
bool Duet::GetExtrinsicMatrix(CameraID camera_id, float* matrix) {
  return PublicCall("GetExtrinsicMatrix").Run(false, [&](const PublicCall& call) {
    if (matrix == nullptr) {
      SetLastError(Zelk_Error_NullPointer);
      return false;
    }
    bool left = true;
    if (!Side(call, camera_id, "GetExtrinsicMatrix camera id out of range", &left)) return false;
    DuetTarget target;
    if (!FindDuet(*this, &target) || !target.Opened()) {
      call.Fail(kDuetNotOpen, kError, "Duet is not valid!");
      return false;
    }
    const float* pose = left ? target.record->left_extrinsic : target.record->right_extrinsic;
    std::copy(pose, pose + 16, matrix);
    SetLastError(Zelk_Error_OK);
    return true;
  });
}

bool Duet::GenerateEncodedMap() {
  return PublicCall("GenerateEncodedMap").Run(false, [&](const PublicCall&) {
    DuetTarget target;
    // The tests stop at the first failure, so the map is filled only for an opened Duet. A failure
    // of FillEncodeMap gets the same code as a closed Duet, so the code alone does not tell which
    // it was.
    if (!FindDuet(*this, &target) || !target.Opened() || !FillEncodeMap(target.record->encode_map)) {
      SetLastError(kDuetNotOpen);
      return false;
    }
    SetLastError(Zelk_Error_OK);
    return true;
  });
}

// Returns what the record's encode map holds and does not generate it, so GenerateEncodedMap has
// to come first. A valid handle is enough; the Duet need not be open.
Image Duet::GetEncodeMap() {
  return PublicCall("GetEncodeMap").Run(Image{}, [&](const PublicCall& call) {
    DuetTarget target;
    if (!FindDuet(*this, &target)) {
      SetLastError(Zelk_Error_DuetInvalid);
      return Image{};
    }
    const Image& mask = target.record->encode_map;
    const Image copy =
        mask.GetDataPtr() != nullptr ? Image::Create(mask.GetType(), mask.GetSize(), mask.GetDataPtr(), true) : Image{};
    // Catches two cases with one test: a record without map data, for which a default Image was
    // chosen above, and an image that could not be created.
    if (!copy.IsValid()) {
      call.Fail(Zelk_Error_NullPointer, kError, "GetImage returned nullptr!");
      return Image{};
    }
    SetLastError(Zelk_Error_OK);
    return copy;
  });
}

}  // namespace Zelk
