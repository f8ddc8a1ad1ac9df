// The camera's settings and limits as a Solo passes them through, the board's temperature, and the
// calibration numbers the model read at Open.
#include <zelk/solo.h>

#include <algorithm>

#include "api/public_call.h"
#include "api/solo_slots.h"
#include "foundation/error_codes.h"

namespace Zelk {
namespace {

constexpr spdlog::level::level_enum kError = spdlog::level::err;
// Compared with the board's hardware version, whereas kWhite below is compared with the
// projector's calibration colour.
constexpr std::int32_t kLaserBoard = 3;
constexpr std::int32_t kWhite = 8;

// The opened model behind a handle, or false after the member's refusal: `not_open` with 101, and
// with `separate_invalid` an invalid handle first with "Solo is not valid!" and 100.
bool OpenedOrRefused(const PublicCall& call, const Handle& solo, SoloTarget* target, bool separate_invalid = false,
                     const char* not_open = "Solo is not open!") {
  const bool valid = FindSolo(solo, target);
  // Only callers that ask for it get the separate answer. For the others, an invalid handle falls
  // through to the next test and is reported like a closed Solo.
  if (!valid && separate_invalid) {
    call.Fail(Zelk_Error_SoloInvalid, kError, "Solo is not valid!");
    return false;
  }
  if (!valid || !target->Opened()) {
    call.Fail(Zelk_Error_SoloNotOpen, kError, "{}", not_open);
    return false;
  }
  return true;
}

// The camera's channel of a balance selector; false for a selector that names none.
bool BalanceChannel(BalanceSelector selector, CameraBalanceSelector* channel) {
  switch (selector) {
    case BalanceSelector_Red: *channel = CameraBalanceSelector_Red; return true;
    case BalanceSelector_Green: *channel = CameraBalanceSelector_Green; return true;
    case BalanceSelector_Blue: *channel = CameraBalanceSelector_Blue; return true;
    // The channel is left unwritten here, so callers must not use it after false. They answer with
    // code 402.
    default: return false;
  }
}

// A float range of the camera into min and max; the code is the camera's.
template <typename Get>
bool ReadRange(const char* name, const Handle& solo, float* min, float* max, Get get) {
  // The pointers are tested before the handle, so a null pointer on a closed Solo reports the null
  // pointer. Both outputs are written only after the camera succeeds; any failure leaves them
  // untouched.
  return PublicCall(name).Run(false, [&](const PublicCall& call) {
    if (min == nullptr || max == nullptr) {
      SetLastError(Zelk_Error_NullPointer);
      return false;
    }
    SoloTarget target;
    if (!OpenedOrRefused(call, solo, &target, true)) return false;
    FloatRange range;
    const int code = get(*target.camera, &range);
    // Stored before the test, so that success also replaces an older error with 0.
    SetLastError(code);
    if (code != 0) return false;
    *min = range.min;
    *max = range.max;
    return true;
  });
}

}  // namespace

// The camera reports microseconds and the caller gets whole milliseconds, with fractions cut off:
// a limit of 1500 becomes 1. Only the lower limit depends on the board; the upper one is the
// camera's.
bool Solo::GetExposureTimeRange(int* min_ms, int* max_ms) {
  return PublicCall("GetExposureTimeRange").Run(false, [&](const PublicCall& call) {
    if (min_ms == nullptr || max_ms == nullptr) {
      SetLastError(Zelk_Error_NullPointer);
      return false;
    }
    SoloTarget target;
    if (!OpenedOrRefused(call, *this, &target, true)) return false;
    FloatRange range;
    const int code = target.camera->GetExposureTimeRange(&range);
    SetLastError(code);
    if (code != 0) return false;
    // A laser projector and white light need longer exposures than the camera allows.
    const BrixInfo& board = target.Board().m_brix_info;
    float min_us = range.min;
    // The laser test comes first, so a laser board gets the 20 ms floor whatever its colour. With
    // a camera minimum of 100, a laser board reports 20 and a white one 11. A camera minimum above
    // the floor is kept.
    if (board.hardware_version == kLaserBoard) {
      min_us = std::max(min_us, 20000.0f);
    } else if (board.projector_calibration_color == kWhite) {
      min_us = std::max(min_us, 11000.0f);
    }
    *min_ms = static_cast<int>(min_us / 1000.0f);
    *max_ms = static_cast<int>(range.max / 1000.0f);
    return true;
  });
}

// Supplies only the camera query; the pointer checks, the handle check and the error code are
// handled by ReadRange, as for GetGammaRange.
bool Solo::GetGainRange(float* min, float* max) {
  return ReadRange("GetGainRange", *this, min, max,
                   [](Camera2D& camera, FloatRange* range) { return camera.GetGainRange(range); });
}

bool Solo::GetGammaRange(float* min, float* max) {
  return ReadRange("GetGammaRange", *this, min, max,
                   [](Camera2D& camera, FloatRange* range) { return camera.GetGammaRange(range); });
}

// The camera returns this range directly, with no code to pass on, so success sets no error code
// here. A refusal leaves the caller's range unchanged.
bool Solo::GetRoiRange(ROIRange& range) {
  return PublicCall("GetRoiRange").Run(false, [&](const PublicCall& call) {
    SoloTarget target;
    if (!OpenedOrRefused(call, *this, &target)) return false;
    range = target.camera->GetRoiRange();
    return true;
  });
}

// Follows the same steps as ReadRange but adds the selector, which is checked only once the Solo
// is known to be open. An invalid handle gets the same refusal as a closed Solo.
bool Solo::GetBalanceRange(BalanceSelector selector, float* min, float* max) {
  return PublicCall("GetBalanceRange").Run(false, [&](const PublicCall& call) {
    if (min == nullptr || max == nullptr) {
      SetLastError(Zelk_Error_NullPointer);
      return false;
    }
    SoloTarget target;
    if (!OpenedOrRefused(call, *this, &target)) return false;
    CameraBalanceSelector channel;
    if (!BalanceChannel(selector, &channel)) {
      SetLastError(402);
      return false;
    }
    FloatRange range;
    const int code = target.camera->GetBalanceRange(channel, &range);
    SetLastError(code);
    if (code != 0) return false;
    *min = range.min;
    *max = range.max;
    return true;
  });
}

bool Solo::GetBalanceRatio(BalanceSelector selector, float* ratio) {
  return PublicCall("GetBalanceRatio").Run(false, [&](const PublicCall& call) {
    if (ratio == nullptr) {
      SetLastError(Zelk_Error_NullPointer);
      return false;
    }
    SoloTarget target;
    if (!OpenedOrRefused(call, *this, &target)) return false;
    CameraBalanceSelector channel;
    if (!BalanceChannel(selector, &channel)) {
      SetLastError(402);
      return false;
    }
    // The caller's pointer goes straight to the camera, without the local copy that the range
    // getters use, so this function does not promise an unchanged value after a failure.
    const int code = target.camera->GetBalanceRatio(channel, ratio);
    SetLastError(code);
    return code == 0;
  });
}

// The ratio is not checked against GetBalanceRange here; whether it is accepted is up to the
// camera, whose code is passed on.
bool Solo::SetBalanceRatio(BalanceSelector selector, float ratio) {
  return PublicCall("SetBalanceRatio").Run(false, [&](const PublicCall& call) {
    SoloTarget target;
    if (!OpenedOrRefused(call, *this, &target)) return false;
    CameraBalanceSelector channel;
    if (!BalanceChannel(selector, &channel)) {
      SetLastError(402);
      return false;
    }
    const int code = target.camera->SetBalanceRatio(channel, ratio);
    SetLastError(code);
    return code == 0;
  });
}

bool Solo::GetBandwidth(float& bandwidth) {
  return PublicCall("GetBandwidth").Run(false, [&](const PublicCall& call) {
    SoloTarget target;
    if (!OpenedOrRefused(call, *this, &target)) return false;
    const int code = target.camera->GetBandwidth(&bandwidth);
    SetLastError(code);
    return code == 0;
  });
}

// Takes the same fraction that GetBandwidth returns. The limits for settings files are not applied
// here, so a value the camera accepts may still be refused when the settings are saved.
bool Solo::SetBandwidth(float bandwidth) {
  return PublicCall("SetBandwidth").Run(false, [&](const PublicCall& call) {
    SoloTarget target;
    if (!OpenedOrRefused(call, *this, &target)) return false;
    const int code = target.camera->SetBandwidth(bandwidth);
    SetLastError(code);
    return code == 0;
  });
}

// Read from the board rather than the camera. An invalid handle and a closed Solo both give the
// projector's not-open code, without a log message from this function.
bool Solo::GetProjectorTemperature(float& celsius) {
  return PublicCall("GetProjectorTemperature").Run(false, [&](const PublicCall&) {
    SoloTarget target;
    if (!FindSolo(*this, &target) || !target.Opened()) {
      SetLastError(Zelk_Error_ProjectorNotOpen);
      return false;
    }
    const int code = target.Board().GetTemperature(0, &celsius);
    SetLastError(code);
    return code == 0;
  });
}

bool Solo::GetCameraTemperature(CameraTempSelector, float&) { return true; }

bool Solo::CheckRoi(ROI roi) {
  return PublicCall("CheckRoi").Run(false, [&](const PublicCall& call) {
    // An empty region passes before the handle is looked up, even on an invalid Solo. Both sides
    // must be zero: a region of 0 by 10 still goes to the camera.
    if (roi.width == 0 && roi.height == 0) return true;
    SoloTarget target;
    // A camera behind the handle is enough; this check does not ask for an opened Solo. A missing
    // camera and a refused region give the same code, 219.
    const bool known = FindSolo(*this, &target) && target.camera;
    if (!known || !target.camera->CheckRoi(CameraRoi{roi.x, roi.y, roi.width, roi.height})) {
      call.Fail(219, kError, "CheckRoi,Roi is not valid : {}-{}-{}={}", roi.x, roi.y, roi.width, roi.height);
      return false;
    }
    return true;
  });
}

// Without a camera to ask, the region comes back unchanged and no error code is set here, so the
// caller cannot tell that case from a region that needed no adjustment.
ROI Solo::AutoAdjustRoi(ROI roi) {
  return PublicCall("AutoAdjustRoi").Run(roi, [&](const PublicCall&) {
    SoloTarget target;
    if (!FindSolo(*this, &target) || !target.camera) return roi;
    const CameraRoi adjusted = target.camera->AdjustRoi(CameraRoi{roi.x, roi.y, roi.width, roi.height});
    return ROI{adjusted.x, adjusted.y, adjusted.width, adjusted.height};
  });
}

// Copies the numbers kept in the Solo's record and does not query the camera. The caller must
// provide room for 9 matrix values and 5 distortion values, as the sizes cannot be checked through
// the pointers.
bool Solo::GetIntrinsicParameters(float* camera_matrix, float* distortion) {
  return PublicCall("GetIntrinsicParameters").Run(false, [&](const PublicCall& call) {
    if (camera_matrix == nullptr || distortion == nullptr) {
      SetLastError(Zelk_Error_NullPointer);
      return false;
    }
    SoloTarget target;
    if (!OpenedOrRefused(call, *this, &target, false, "Solo is not opened!")) return false;
    std::copy(target.record->camera_matrix, target.record->camera_matrix + 9, camera_matrix);
    std::copy(target.record->distortion, target.record->distortion + 5, distortion);
    SetLastError(Zelk_Error_OK);
    return true;
  });
}

// Works like GetIntrinsicParameters, from the record of an opened Solo. The caller's buffer must
// hold 16 floats, filled in the order in which the record keeps them.
bool Solo::GetExtrinsicMatrix(float* matrix) {
  return PublicCall("GetExtrinsicMatrix").Run(false, [&](const PublicCall& call) {
    if (matrix == nullptr) {
      SetLastError(Zelk_Error_NullPointer);
      return false;
    }
    SoloTarget target;
    if (!OpenedOrRefused(call, *this, &target, false, "Solo is not opened!")) return false;
    std::copy(target.record->extrinsic, target.record->extrinsic + 16, matrix);
    SetLastError(Zelk_Error_OK);
    return true;
  });
}

}  // namespace Zelk
