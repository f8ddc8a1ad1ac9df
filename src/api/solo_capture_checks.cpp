/*
 * Refuses unsuitable options before a 3D capture projects its patterns, and settles two values on
 * the way: the mode and the camera region. The functions share no state; each returns false at the
 * first failing test, with the error reported through the call. Their order matters:
 * CheckCaptureSettings refuses NaN and infinite values, and CheckCaptureFilters relies on that,
 * since NaN would slip through its comparisons. The region step is the one that changes the
 * device.
 */
#include "api/solo_capture_checks.h"

#include <bitset>

#include "api/solo_capture_options.h"
#include "foundation/error_codes.h"

namespace Zelk {
namespace {

constexpr spdlog::level::level_enum kError = spdlog::level::err;
// The same number as kLaserBoard in solo_capture_options.cpp, where the HDR exposures are checked;
// the two have to stay equal.
constexpr std::int32_t kLaserBoard = 3;
constexpr std::int32_t kWhite = 8;
// The code CheckHdrExposure also gives for white-light exposures that are too short.
constexpr int kTooShortForWhite = 418;

bool Within(std::int32_t value, std::int32_t low, std::int32_t high) { return value >= low && value <= high; }

}  // namespace

bool CheckCaptureExposures(const PublicCall& call, const BrixInfo& board, const Solo::CaptureOptions& o) {
  if (board.hardware_version == kLaserBoard) {
    if (!Within(o.exposure_time_2d, 3, 100)) {
      call.Fail(Zelk_Error_OutOfRange, kError, "exposure_time_2d out of value [{}, {}]!", 3, 100);
      return false;
    }
    if (!Within(o.exposure_time_3d, 20, 100)) {
      call.Fail(Zelk_Error_OutOfRange, kError, "exposure_time_3d out of value [{}, {}]!", 20, 100);
      return false;
    }
    return true;
  }
  // Tested before the general range, so 5 ms in 3D on a white-light board gives 418 and not
  // OutOfRange, while 120 ms passes here and fails below. The 2D minimum of 11 holds when the
  // projector lights the image; otherwise 3 ms is enough.
  if (board.projector_calibration_color == kWhite) {
    if (o.exposure_time_3d < 11) {
      call.Fail(kTooShortForWhite, kError, "exposure_time_3d lower than value {}!", 11);
      return false;
    }
    if (o.use_projector_capturing_2d_image && o.exposure_time_2d <= 10) {
      call.Fail(kTooShortForWhite, kError, "exposure_time_2d lower than value {}!", 11);
      return false;
    }
  }
  if (!Within(o.exposure_time_2d, 3, 100)) {
    call.Fail(Zelk_Error_OutOfRange, kError, "exposure_time_2d out of value [{}, {}]!", 3, 100);
    return false;
  }
  if (!Within(o.exposure_time_3d, 3, 100)) {
    call.Fail(Zelk_Error_OutOfRange, kError, "exposure_time_3d out of value [{}, {}]!", 3, 100);
    return false;
  }
  return true;
}

bool ResolveCaptureMode(const PublicCall& call, CaptureMode supported, CaptureMode requested, CaptureMode* mode) {
  // Handled before the requested mode is held against the support mask, so Robust works on a
  // device that offers Ultra but does not list Robust.
  if (requested == CaptureMode_Robust) {
    call.Log(spdlog::level::warn, "CaptureMode_Robust is deprecated! Use scan_times instead.");
    if ((supported & CaptureMode_Ultra) == 0) {
      call.Fail(Zelk_Error_OutOfRange, kError, "capture_mode[{}] not support!", static_cast<int>(CaptureMode_Ultra));
      return false;
    }
    *mode = CaptureMode_Ultra;
    return true;
  }
  // One shared bit is enough to pass, so the bit count below must catch combinations: requested 3
  // against supported 1 passes here and fails there with two bits set. A requested 0 fails here.
  if ((requested & supported) == 0) {
    call.Fail(Zelk_Error_OutOfRange, kError, "capture_mode[{}] not support!", static_cast<int>(requested));
    return false;
  }
  if (std::bitset<32>(static_cast<std::uint32_t>(requested)).count() != 1) {
    call.Fail(Zelk_Error_OutOfRange, kError, "CaptureMode is bit-invalid!");
    return false;
  }
  *mode = requested;
  return true;
}

bool CheckCaptureSettings(const PublicCall& call, const BrixInfo& board, const Solo::CaptureOptions& o) {
  if ((board.hardware_version == 1 || board.hardware_version == 2) && !Within(o.projector_brightness, 1, 240)) {
    call.Fail(Zelk_Error_OutOfRange, kError, "projector brightness out of valud [1, 240]!");
    return false;
  }
  if (!Within(o.light_contrast_threshold, 0, 10)) {
    call.Fail(Zelk_Error_OutOfRange, kError, "light_contrast_threshold out of valud [0, 10]!");
    return false;
  }
  if (const char* field = NonFiniteSoloOption(o)) {
    call.Fail(Zelk_Error_OutOfRange, kError, "{} is not a finite number!", field);
    return false;
  }
  // The normal window is (2 radius + 1) pixels wide; a negative radius would read as a huge one.
  if (o.calc_normal && o.calc_normal_radius < 0) {
    call.Fail(Zelk_Error_OutOfRange, kError, "calc_normal_radius {} is negative!", o.calc_normal_radius);
    return false;
  }
  return true;
}

bool CheckCaptureFilters(const PublicCall& call, const Solo::CaptureOptions& o) {
  if (o.truncate_z_min < -9999 || o.truncate_z_min > 9999 || o.truncate_z_max < -9999 || o.truncate_z_max > 9999) {
    call.Fail(Zelk_Error_OutOfRange, kError, "truncate_z_min or truncate_z_max out of value [{}, {}]!", -9999, 9999);
    return false;
  }
  if (o.truncate_z_min > o.truncate_z_max) {
    call.Fail(Zelk_Error_OutOfRange, kError,
              "truncate_z_max must be greater than truncate_z_min ,cur value [min = {},max = {}]!", o.truncate_z_min,
              o.truncate_z_max);
    return false;
  }
  // Kernel size 0 turns the filter off in ConfigureEngine, so the sigmas are then left unchecked.
  if (o.bilateral_filter_kernal_size == 0) return true;
  if (!Within(o.bilateral_filter_kernal_size, 3, 31)) {
    call.Fail(Zelk_Error_OutOfRange, kError, "bilateral filter kernal size out of value [{}, {}]!", 3, 31);
    return false;
  }
  if (o.bilateral_filter_depth_sigma < 0 || o.bilateral_filter_depth_sigma > 100) {
    call.Fail(Zelk_Error_OutOfRange, kError, "bilateral filter depth sigma out of value [{}, {}]!", 0, 100);
    return false;
  }
  if (o.bilateral_filter_space_sigma < 0 || o.bilateral_filter_space_sigma > 100) {
    call.Fail(Zelk_Error_OutOfRange, kError, "bilateral filter space sigma out of value [{}, {}]!", 0, 100);
    return false;
  }
  return true;
}

bool SetCaptureRegion(const PublicCall& call, Camera2D& camera, const ROI& roi, ROI* region) {
  int width = 0, height = 0, x = 0, y = 0;
  if (const int code = camera.GetROI(&width, &height, &x, &y)) {
    call.Fail(code, kError, "Get ROI failed!");
    return false;
  }
  if (width == roi.width && height == roi.height && x == roi.x && y == roi.y) {
    call.Log(spdlog::level::info, "Don't need set ROI!");
    *region = roi;
    return true;
  }
  // The requested offsets are ignored in this case. The region handed back carries the sensor's
  // real size, because frame sizes are computed from it.
  if (roi.width == 0 && roi.height == 0) {
    int width_max = 0, height_max = 0;
    // A nonzero code stops the chain: after a failed query the camera's region is not set.
    int code = camera.GetWidthMax(&width_max);
    if (code == 0) code = camera.GetHeightMax(&height_max);
    if (code == 0) code = camera.SetROI(width_max, height_max, 0, 0);
    if (code != 0) {
      call.Fail(code, kError, "Set ROI failed!");
      return false;
    }
    *region = ROI{0, 0, width_max, height_max};
    return true;
  }
  if (roi.width >= 1 && roi.height >= 1) {
    if (const int code = camera.SetROI(roi.width, roi.height, roi.x, roi.y)) {
      call.Fail(code, kError, "Set ROI failed!");
      return false;
    }
    *region = roi;
    return true;
  }
  // Reached by sizes such as 640 x 0 or a negative width, which ask neither for the full sensor
  // nor for a usable region.
  call.Fail(Zelk_Error_OutOfRange, kError, "Set ROI failed! Unexpected situation. ");
  return false;
}

}  // namespace Zelk
