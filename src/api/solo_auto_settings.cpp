// The automatic capture settings of a Solo: exposure and brightness, HDR exposures, noise removal and
// white balance, each found by captures of the scene in front of the device.
#include <zelk/solo.h>

#include <vector>

#include "acquisition/collection_param.h"
#include "api/auto_settings.h"
#include "api/public_call.h"
#include "api/solo_capture_run.h"
#include "api/solo_slots.h"
#include "api/white_balance_keys.h"
#include "foundation/error_codes.h"
#include "reconstruction/camera_image_info.h"

namespace Zelk {
namespace {

constexpr spdlog::level::level_enum kError = spdlog::level::err;
constexpr int kMaxWhiteBalanceImages = 20;
// Eight consecutive pattern ids for each kind of board; RunAutoCaptureSetting picks the list by
// the board's hardware version.
const std::vector<std::int32_t> kAnalysisPatterns = {12, 13, 14, 15, 16, 17, 18, 19};
const std::vector<std::int32_t> kLaserAnalysisPatterns = {8, 9, 10, 11, 12, 13, 14, 15};

// Checks the caller's options as starting values, describes the device in a spec, and leaves the
// search to FindAutoCaptureSetting, which receives the options by reference. Every check comes
// before the search, so a refusal here leaves the options as they were.
bool RunAutoCaptureSetting(const PublicCall& call, const Solo& solo, Solo::CaptureOptions& o, const ROI& roi) {
  SoloTarget target;
  if (!OpenedSolo(call, solo, &target)) return false;
  const BrixInfo& board = target.Board().m_brix_info;
  const bool laser_board = board.hardware_version == kLaserBoardVersion;
  const std::int32_t colour = board.projector_calibration_color;
  AutoCaptureSpec spec;
  // The limits depend on the kind of board, the projector colour and whether the projector lights
  // the 2D image, so switching that option can make the same exposure time valid or invalid.
  spec.limits = AutoExposureLimitsOf(laser_board, colour, o.use_projector_capturing_2d_image);
  const AutoExposureLimits& limits = spec.limits;
  // The 2D and 3D times have separate lower limits but share the upper one. Both ends are
  // inclusive.
  if (o.exposure_time_2d < limits.min_2d || o.exposure_time_2d > limits.max) {
    call.Fail(Zelk_Error_OutOfRange, kError, "exposure_time_2d out of range[{}, {}]", limits.min_2d, limits.max);
    return false;
  }
  if (o.exposure_time_3d < limits.min_3d || o.exposure_time_3d > limits.max) {
    call.Fail(Zelk_Error_OutOfRange, kError, "exposure_time_3d out of range[{}, {}]", limits.min_3d, limits.max);
    return false;
  }
  if (o.projector_brightness < 1 || o.projector_brightness > 240) {
    call.Fail(Zelk_Error_OutOfRange, kError, "projector brightness out of range[{}, {}]", 1, 240);
    return false;
  }
  Camera2D& camera = *target.camera;
  const PixelFormat format = camera.GetCameraPixelFormat();
  // The format must be known from here on: it decides the channel count, the 2D parameters and
  // whether projector passes are made.
  if (format == PixelFormat_Default) {
    call.Fail(Zelk_Error_GeneralError, kError, "CameraChannel None");
    return false;
  }
  // Stored under the camera's serial before the search starts: 3 channels for BGR, 1 for any other
  // format.
  SetImageChannels(camera.GetCameraInfo().serial_number, format == PixelFormat_BGR ? 3 : 1);

  const std::int32_t camera_index = target.record->camera_index;
  spec.camera_index = camera_index;
  spec.patterns = laser_board ? kLaserAnalysisPatterns : kAnalysisPatterns;
  spec.colour_3d = 0;
  // Only the fixed part of the 2D parameters is set here. Brightness, exposure, gain and gamma are
  // not, unlike in RunAutoWhiteBalance; the options that hold them go to the search separately.
  spec.param_2d.use_projector = o.use_projector_capturing_2d_image;
  spec.param_2d.projector_color = colour;
  spec.param_2d.pixel_format = format;
  spec.param_2d.keep_roi = false;
  spec.param_2d.camera_index = camera_index;
  spec.param_2d.auto_exposure = false;
  // A colour camera sees a lit 2D image only under white light.
  spec.projector_passes = o.use_projector_capturing_2d_image && (format != PixelFormat_BGR || colour == kColorWhite);
  return FindAutoCaptureSetting(call, target.device->Acquisition(), camera, spec, o, roi);
}

// Checks everything first, then switches the camera's white balance on, takes the images, switches
// it off, reads the resulting ratios and writes them to the board. The ratios are read only after
// a successful close.
bool RunAutoWhiteBalance(const PublicCall& call, const Solo& solo, int wb_times, const Solo::CaptureOptions& o,
                         const ROI& roi) {
  SoloTarget target;
  if (!FindSolo(solo, &target) || !target.Opened()) {
    call.Fail(Zelk_Error_SoloNotOpen, kError, "Solo is not open!");
    return false;
  }
  // Zero is accepted: the capture loop is then skipped, but the camera is still opened and closed
  // for white balance and its current ratios are written to the board.
  if (wb_times < 0 || wb_times > kMaxWhiteBalanceImages) {
    call.Fail(Zelk_Error_OutOfRange, kError, "wb_times recommended [0,20]");
    return false;
  }
  Camera2D& camera = *target.camera;
  if (camera.GetCameraPixelFormat() != PixelFormat_BGR) {
    call.Fail(Zelk_Error_InvalidInput, kError, "Only color camera support auto white balance");
    return false;
  }
  Brix& board = target.Board();
  // The projector colour matters only when the projector lights the 2D image; without it, any
  // colour passes. The colour tested is the one in the board's settings, not the calibration
  // colour used by the other searches here.
  if (o.use_projector_capturing_2d_image && board.m_brix_settings.color != kColorWhite) {
    call.Fail(Zelk_Error_InvalidInput, kError,
              "Only white projection color support auto white balance when use projector to capture 2D image");
    return false;
  }
  const bool use_projector = o.use_projector_capturing_2d_image;
  // From a successful open onwards, each way out must close the white balance again. A refused
  // open returns the camera's own code.
  if (const int code = camera.OpenAutoWhiteBalance(CameraRoi{roi.x, roi.y, roi.width, roi.height}, use_projector)) {
    SetLastError(code);
    return false;
  }
  const std::int32_t camera_index = target.record->camera_index;
  CollectionParam2D param;
  param.use_projector = use_projector;
  // When the projector is used, the check above has already made sure that the board's colour is
  // white.
  param.projector_color = kColorWhite;
  param.pixel_format = PixelFormat_BGR;
  param.brightness = o.projector_brightness;
  param.exposure_ms = o.exposure_time_2d;
  param.gain = o.gain_2d;
  param.gamma = o.gamma_2d;
  param.keep_roi = false;
  param.camera_index = camera_index;
  param.auto_exposure = false;
  IDevice& device = target.device->Acquisition();
  int collected = 0;
  // Stops at the first failure and keeps its code: with wb_times 5 and a failing third capture,
  // the last two are not tried.
  for (int i = 0; i < wb_times && collected == 0; ++i) collected = device.Collect2D(param);
  // The buffer is taken after a failure as well as a success, and its content is dropped: only the
  // camera's ratios are wanted, not the images.
  device.TakeBuffer(camera_index);
  if (collected != 0) {
    // The result of this close is ignored so that the caller gets the code of the capture that
    // failed.
    camera.CloseAutoWhiteBalance();
    SetLastError(collected);
    return false;
  }
  if (const int code = camera.CloseAutoWhiteBalance()) {
    SetLastError(code);
    return false;
  }
  float blue = 0.0f;
  float green = 0.0f;
  float red = 0.0f;
  if (const int code = ReadBalanceRatios(camera, &blue, &green, &red)) {
    call.Fail(code, kError, "GetBalance ratio failed");
    return false;
  }
  // The prefix keeps the ratios of the two cameras apart on the board, so calibrating one side
  // does not replace the other's values.
  const char* prefix = camera_index == kLeftCamera ? "solo_l" : "solo_r";
  // A failed write returns false although the camera has already run its white balance; the
  // failure concerns only the copy on the board.
  if (const int code = WriteWhiteBalanceRatios(board, prefix, blue, green, red)) {
    call.Fail(code, kError, "write white balance ratio bgr = ({}, {}, {}) failed, error_code: {}", blue, green, red,
              code);
    return false;
  }
  return true;
}

}  // namespace

bool Solo::GetAutoCaptureSetting(CaptureOptions& options, const ROI& roi) {
  return PublicCall("GetAutoCaptureSetting").Run(false, [&](const PublicCall& call) {
    return RunAutoCaptureSetting(call, *this, options, roi);
  });
}

// Hands the options straight to the shared HDR search. Unlike RunAutoCaptureSetting, it checks no
// exposure or brightness here.
bool Solo::GetAutoHdrCaptureSetting(CaptureOptions& options, const ROI& roi) {
  return PublicCall("GetAutoHdrCaptureSetting").Run(false, [&](const PublicCall& call) {
    SoloTarget target;
    if (!OpenedSolo(call, *this, &target)) return false;
    const std::int32_t colour = target.Board().m_brix_info.projector_calibration_color;
    return FindAutoHdrSetting(call, target.device->Acquisition(), *target.camera, target.record->camera_index, colour,
                              true, options, roi);
  });
}

// RunSoloCapture is passed in as the capture step, which lets the shared search take its images
// through this Solo. The Solo must be open before the search starts.
bool Solo::GetAutoNoiseRemovalSetting(CaptureOptions& options) {
  return PublicCall("GetAutoNoiseRemovalSetting").Run(false, [&](const PublicCall& call) {
    SoloTarget target;
    if (!OpenedSolo(call, *this, &target)) return false;
    return FindNoiseRemovalSetting(call, *this, options, RunSoloCapture,
                                   NoiseRemovalTexts{"Solo capture fails!", true});
  });
}

// The options are read-only here: they supply the 2D capture values, and the result goes to the
// board instead.
bool Solo::AutoWhiteBalance(int wb_times, const CaptureOptions& options, const ROI& roi) {
  return PublicCall("AutoWhiteBalance").Run(false, [&](const PublicCall& call) {
    return RunAutoWhiteBalance(call, *this, wb_times, options, roi);
  });
}

}  // namespace Zelk
