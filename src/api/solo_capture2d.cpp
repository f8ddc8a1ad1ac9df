// The 2D capture of a Solo: one frame of its camera, lit by the projector or not, into the slot's image.
#include <zelk/solo.h>

#include <chrono>
#include <cmath>

#include "acquisition/collection_param.h"
#include "api/public_call.h"
#include "api/solo_capture_options.h"
#include "api/solo_capture_run.h"
#include "api/solo_slots.h"
#include "foundation/error_codes.h"

namespace Zelk {
namespace {

constexpr spdlog::level::level_enum kError = spdlog::level::err;

}  // namespace

// Serves Capture2D and, on a second thread, the 3D capture. The new image is in the slot before
// the options are written back, so a failed save returns false with the image already replaced.
bool RunSoloCapture2D(const PublicCall& call, Solo& solo, const Solo::CaptureOptions& options,
                      OptionWriteBack write_back) {
  const auto start = std::chrono::steady_clock::now();
  SoloTarget target;
  if (!OpenedSolo(call, solo, &target)) return false;
  if (options.exposure_time_2d < 3 || options.exposure_time_2d > 100) {
    call.Fail(Zelk_Error_OutOfRange, kError, "exposure_time_2d out of value [{}, {}]!", 3, 100);
    return false;
  }
  // A NaN or infinite gain or gamma is refused here by name, before it reaches the collection
  // parameters.
  for (const auto& [name, value] : {std::pair{"gain_2d", options.gain_2d}, std::pair{"gamma_2d", options.gamma_2d}}) {
    if (!std::isfinite(value)) {
      call.Fail(Zelk_Error_OutOfRange, kError, "{} is not a finite number!", name);
      return false;
    }
  }
  if (!solo.CheckRoi(options.roi)) {
    SetLastError(Zelk_Error_OutOfRange);
    return false;
  }
  SoloImpl& record = *target.record;
  IDevice& acquisition = target.device->Acquisition();
  CollectionParam2D param;
  param.use_projector = options.use_projector_capturing_2d_image;
  param.projector_color = 0;
  param.pixel_format = target.camera->GetCameraPixelFormat();
  param.brightness = options.projector_brightness;
  param.exposure_ms = options.exposure_time_2d;
  param.gain = options.gain_2d;
  param.gamma = options.gamma_2d;
  param.roi_x = options.roi.x;
  param.roi_y = options.roi.y;
  param.roi_width = options.roi.width;
  param.roi_height = options.roi.height;
  param.keep_roi = false;
  param.camera_index = record.camera_index;
  param.auto_exposure = false;
  if (const int code = acquisition.Collect2D(param)) {
    call.Fail(code, kError, "Solo Capture2D failed!");
    return false;
  }
  // Owns the frame until the function returns. A zero code from Collect2D with no buffer behind it
  // is still a failure.
  const std::unique_ptr<Buffer> frame = acquisition.TakeBuffer(record.camera_index);
  if (!frame) {
    call.Fail(Zelk_Error_NullPointer, kError, "Solo Capture2D failed!");
    return false;
  }
  // The old image goes only after a new frame is in hand, so a failed collection leaves the last
  // image in the slot.
  if (record.image.IsValid()) Image::Destroy(record.image, true);
  // Formats other than BGR are treated as one-channel images.
  const ImageType::Enum type = frame->format == PixelFormat_BGR ? ImageType::BGR8 : ImageType::Mono8;
  record.image = Image::Create(type, Size{frame->width, frame->height}, frame->Memory(), true);
  if (!record.image.IsValid()) {
    call.Fail(404, kError, "Can not create the image of {} x {}!", frame->width, frame->height);
    return false;
  }
  SetLastError(Zelk_Error_OK);

  // Only the 2D fields of the options reach the board from here.
  Solo::CaptureOptions stored;
  if (write_back == OptionWriteBack::IfChanged && !solo.LoadCaptureOptionParameters(stored)) {
    call.Note(kError, "Not load capture options parameters correctly!");
  }
  // The comparison covers the whole option set, while the save changes three 2D values: a
  // differing exposure_time_3d alone also causes a save, but its new value is not copied into it.
  if (write_back == OptionWriteBack::IfChanged && !SoloCaptureOptionsEqual(stored, options)) {
    stored.exposure_time_2d = options.exposure_time_2d;
    stored.gain_2d = options.gain_2d;
    stored.gamma_2d = options.gamma_2d;
    if (!solo.SaveCaptureOptionParameters(stored)) {
      call.Note(kError, "Not save capture options parameters correctly!");
      return false;
    }
  }
  call.Log(spdlog::level::info, "2d capture : {} seconds",
           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  // Set again because the option load and save above may have left a code of their own.
  SetLastError(Zelk_Error_OK);
  return true;
}

bool Solo::Capture2D(const CaptureOptions& options) {
  return PublicCall("Capture2D").Run(false, [&](const PublicCall& call) {
    return RunSoloCapture2D(call, *this, options, OptionWriteBack::IfChanged);
  });
}

bool Solo::Capture2D() {
  return PublicCall("Capture2D").Run(false, [&](const PublicCall& call) {
    CaptureOptions options;
    if (!LoadCaptureOptionParameters(options)) {
      call.Note(kError, "Not load capture options parameters correctly!");
      return false;
    }
    // Goes through the public overload, so the work runs in a second PublicCall inside this one,
    // and the loaded options pass the same checks as a caller's.
    return Capture2D(options);
  });
}

}  // namespace Zelk
