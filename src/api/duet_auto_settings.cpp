// The automatic capture settings of a Duet: exposure and brightness, HDR exposures, noise removal and
// white balance, found by captures of the scene; the exposure searches measure with the left camera.
#include <zelk/duet.h>

#include <tuple>
#include <vector>

#include "acquisition/collection_param.h"
#include "api/auto_settings.h"
#include "api/duet_capture_run.h"
#include "api/duet_slots.h"
#include "api/public_call.h"
#include "api/white_balance_keys.h"
#include "foundation/error_codes.h"
#include "reconstruction/camera_image_info.h"

namespace Zelk {
namespace {

constexpr spdlog::level::level_enum kError = spdlog::level::err;
// The upper limit is also written out in the message of RunAutoWhiteBalance, so the two have to
// change together.
constexpr int kMaxWhiteBalanceImages = 20;
const std::vector<std::int32_t> kAnalysisPatterns = {33, 34, 35, 36, 37, 38, 39, 40};

// The options serve as input and output: their current values must already be in range, and the
// search then receives the same object to write to. A refused value returns before the camera is
// asked for anything.
bool RunAutoCaptureSetting(const PublicCall& call, const Duet& duet, Duet::CaptureOptions& o, const ROI& roi) {
  DuetTarget target;
  if (!OpenedDuet(call, duet, &target)) return false;
  // Both ends are allowed: 0 and 10 pass, 11 and -1 are refused.
  if (o.light_contrast_threshold < 0 || o.light_contrast_threshold > 10 || o.edge_noise_reduction_threshold < 0 ||
      o.edge_noise_reduction_threshold > 10) {
    call.Fail(Zelk_Error_OutOfRange, kError,
              "duet noise reduction parameters is not valid! light_contrast_threshold: {}[{}, {}], "
              "edge_noise_reduction_threshold: {}[{}, {}]",
              o.light_contrast_threshold, 0, 10, o.edge_noise_reduction_threshold, 0, 10);
    return false;
  }
  AutoCaptureSpec spec;
  // The limits depend on the projector colour and on whether the projector lights the 2D image.
  // They are kept in the spec, so the search gets the same limits that the starting values are
  // checked against below. The 2D and 3D exposures have separate minimums and share one maximum.
  spec.limits = AutoExposureLimitsOf(false, o.projector_color, o.use_projector_capturing_2d_image);
  const AutoExposureLimits& limits = spec.limits;
  if (o.exposure_time_2d < limits.min_2d || o.exposure_time_2d > limits.max) {
    call.Fail(Zelk_Error_OutOfRange, kError, "exposure_time_2d is not valid! current is {}[{}, {}]", o.exposure_time_2d,
              limits.min_2d, limits.max);
    return false;
  }
  if (o.exposure_time_3d < limits.min_3d || o.exposure_time_3d > limits.max) {
    call.Fail(Zelk_Error_OutOfRange, kError, "exposure_time_3d is not valid! current is {}[{}, {}]", o.exposure_time_3d,
              limits.min_3d, limits.max);
    return false;
  }
  if (o.projector_brightness < 1 || o.projector_brightness > 240) {
    call.Fail(Zelk_Error_OutOfRange, kError, "projector brightness is not valid! current is {}[{}, {}]",
              o.projector_brightness, 1, 240);
    return false;
  }
  Camera2D& left = *target.left;
  const PixelFormat format = left.GetCameraPixelFormat();
  // The channel count and the 2D parameters below are derived from the format, so the search
  // cannot start while the camera reports the default value.
  if (format == PixelFormat_Default) {
    SetLastError(Zelk_Error_GeneralError);
    return false;
  }
  // Stored before the search takes its first image. PrepareMode writes the same entry for both
  // cameras; here the left one is enough, as it is the camera that is measured.
  SetImageChannels(left.GetCameraInfo().serial_number, format == PixelFormat_BGR ? 3 : 1);

  spec.camera_index = kLeftCamera;
  spec.patterns = kAnalysisPatterns;
  spec.colour_3d = o.projector_color;
  // The projector switch and colour are used twice, here and for projector_passes below. With the
  // switch on, a mono camera passes under any colour, while a BGR camera passes under white and
  // fails under blue. With the switch off, the result is false for both.
  spec.param_2d.use_projector = o.use_projector_capturing_2d_image;
  spec.param_2d.projector_color = o.projector_color;
  spec.param_2d.pixel_format = format;
  spec.param_2d.keep_roi = false;
  spec.param_2d.camera_index = kLeftCamera;
  spec.param_2d.auto_exposure = true;
  // A colour camera sees a lit 2D image only under white light.
  spec.projector_passes =
      o.use_projector_capturing_2d_image && (format != PixelFormat_BGR || o.projector_color == kColorWhite);
  spec.duet = true;
  return FindAutoCaptureSetting(call, target.device->Acquisition(), left, spec, o, roi);
}

// Closes the automatic white balance of the cameras; the first failure's code, or 0.
int CloseWhiteBalance(Camera2D& left, Camera2D& right) {
  // Both cameras are closed before either code is looked at, so a failure on the left does not
  // leave the right one balancing. Codes 5 and 7 give 5; codes 0 and 7 give 7.
  const int left_code = left.CloseAutoWhiteBalance();
  const int right_code = right.CloseAutoWhiteBalance();
  return left_code != 0 ? left_code : right_code;
}

// The cameras do the balancing themselves while frames are collected. This function switches it on
// for both, collects, switches it off, then reads the resulting ratios and writes them to the
// board. The options are only read.
bool RunAutoWhiteBalance(const PublicCall& call, const Duet& duet, int wb_times, const Duet::CaptureOptions& o,
                         const ROI& roi) {
  DuetTarget target;
  if (!FindDuet(duet, &target) || !target.Opened()) {
    SetLastError(Zelk_Error_DuetInvalid);
    return false;
  }
  // Zero is allowed: the collection loop is then skipped, and the ratios are read after the
  // balancing has been opened and closed without a frame. 20 passes and 21 is refused.
  if (wb_times < 0 || wb_times > kMaxWhiteBalanceImages) {
    call.Fail(Zelk_Error_OutOfRange, kError, "wb_times recommended [0,20]");
    return false;
  }
  Camera2D& left = *target.left;
  Camera2D& right = *target.right;
  if (left.GetCameraPixelFormat() != PixelFormat_BGR) {
    call.Fail(Zelk_Error_InvalidInput, kError, "Only color camera support auto white balance");
    return false;
  }
  const bool use_projector = o.use_projector_capturing_2d_image;
  // One region is used for both cameras, with the same pixel coordinates in each.
  const CameraRoi region{roi.x, roi.y, roi.width, roi.height};
  // Ratios are only worth storing when both cameras balanced: a camera that could not start leaves
  // the other one closed again and the call failed.
  if (const int code = left.OpenAutoWhiteBalance(region, use_projector)) {
    call.Fail(code, kError, "OpenAutoWhiteBalance failed");
    return false;
  }
  if (const int code = right.OpenAutoWhiteBalance(region, use_projector)) {
    left.CloseAutoWhiteBalance();
    call.Fail(code, kError, "OpenAutoWhiteBalance failed");
    return false;
  }
  // The frames use the caller's own 2D exposure, gain, gamma and brightness with automatic
  // exposure off, so the image settings stay the same from one frame to the next while the cameras
  // balance.
  CollectionParam2D param;
  param.use_projector = use_projector;
  param.projector_color = o.projector_color;
  param.pixel_format = PixelFormat_BGR;
  param.brightness = o.projector_brightness;
  param.exposure_ms = o.exposure_time_2d;
  param.gain = o.gain_2d;
  param.gamma = o.gamma_2d;
  param.keep_roi = false;
  param.camera_index = kBothCameras;
  param.auto_exposure = false;
  IDevice& device = target.device->Acquisition();
  int collected = 0;
  // Stops at the first failure and keeps its code. With wb_times at 5 and a failure in the third
  // collection, three are made and the last two are skipped.
  for (int i = 0; i < wb_times && collected == 0; ++i) collected = device.Collect2D(param);
  // The pixels are not needed here. Both buffers are taken from the device and dropped, after a
  // failed collection as well, because this comes before the code is tested.
  device.TakeBuffer(kLeftCamera);
  device.TakeBuffer(kRightCamera);
  if (collected != 0) {
    call.Fail(collected, kError, "Duet Collection Error");
    // The collection's code has already been reported, so the result of closing is ignored here
    // and does not replace it.
    CloseWhiteBalance(left, right);
    return false;
  }
  // Closing comes before the ratios are read, and if it fails nothing is written to the board.
  if (const int code = CloseWhiteBalance(left, right)) {
    call.Fail(code, kError, "CloseAutoWhiteBalance Error");
    return false;
  }
  Brix& board = target.Board();
  // The prefix keeps the two cameras' ratios apart on the board. The left camera is read and
  // written first, so a failure on the right returns false with the left ratios already written.
  for (const auto& [camera, camera_index, prefix] :
       {std::tuple{&left, kLeftCamera, "duet_l"}, std::tuple{&right, kRightCamera, "duet_r"}}) {
    float blue = 0.0f;
    float green = 0.0f;
    float red = 0.0f;
    if (const int code = ReadBalanceRatios(*camera, &blue, &green, &red)) {
      call.Fail(code, kError, "GetBalance ratio failed");
      return false;
    }
    if (const int code = WriteWhiteBalanceRatios(board, prefix, blue, green, red)) {
      call.Fail(code, kError, "camera index: {}, write white balance ratio bgr = ({}, {}, {}) failed, error_code: {}",
                camera_index, blue, green, red, code);
      return false;
    }
  }
  return true;
}

}  // namespace

bool Duet::GetAutoCaptureSetting(CaptureOptions& options, const ROI& roi) {
  return PublicCall("GetAutoCaptureSetting").Run(false, [&](const PublicCall& call) {
    return RunAutoCaptureSetting(call, *this, options, roi);
  });
}

// No ranges are checked at this level; the options go straight to the search. They are passed
// twice, once for the projector colour and once as the object that receives the result.
bool Duet::GetAutoHdrCaptureSetting(CaptureOptions& options, const ROI& roi) {
  return PublicCall("GetAutoHdrCaptureSetting").Run(false, [&](const PublicCall& call) {
    DuetTarget target;
    if (!OpenedDuet(call, *this, &target)) return false;
    return FindAutoHdrSetting(call, target.device->Acquisition(), *target.left, kLeftCamera, options.projector_color,
                              false, options, roi);
  });
}

// The search is given RunDuetCapture as its capture function, so its trials are complete 3D
// captures of this Duet. A Duet that is not open is refused here, before the first trial.
bool Duet::GetAutoNoiseRemovalSetting(CaptureOptions& options) {
  return PublicCall("GetAutoNoiseRemovalSetting").Run(false, [&](const PublicCall& call) {
    DuetTarget target;
    if (!OpenedDuet(call, *this, &target)) return false;
    return FindNoiseRemovalSetting(call, *this, options, RunDuetCapture,
                                   NoiseRemovalTexts{"Duet capture fails!", false});
  });
}

// The result goes to the board as ratios, which is why the options are const here and not in the
// other searches.
bool Duet::AutoWhiteBalance(int wb_times, const CaptureOptions& options, const ROI& roi) {
  return PublicCall("AutoWhiteBalance").Run(false, [&](const PublicCall& call) {
    return RunAutoWhiteBalance(call, *this, wb_times, options, roi);
  });
}

}  // namespace Zelk
