// The 2D capture of a Duet: one frame of the left, the right or both cameras, lit by the projector
// or not, into the slot's images.
#include <zelk/duet.h>

#include <chrono>

#include "acquisition/collection_param.h"
#include "api/duet_capture_options.h"
#include "api/duet_capture_run.h"
#include "api/duet_codes.h"
#include "api/duet_slots.h"
#include "api/public_call.h"
#include "foundation/error_codes.h"

namespace Zelk {
namespace {

constexpr spdlog::level::level_enum kError = spdlog::level::err;

// The camera selection of a CameraID; 0 for none of left, right and both.
std::int32_t Selection(CameraID id) {
  switch (id) {
    case CameraID_Left: return kLeftCamera;
    case CameraID_Right: return kRightCamera;
    case CameraID_Both: return kBothCameras;
    default: return 0;
  }
}

// Replaces the slot's image of a camera with the frame the collection left for it.
bool TakeImage(const PublicCall& call, IDevice& acquisition, int camera_index, ImageType::Enum type, Image* image) {
  // Ownership of the frame passes from the device to this function and ends when it returns, on
  // the failing paths too.
  const std::unique_ptr<Buffer> frame = acquisition.TakeBuffer(camera_index);
  if (!frame) {
    call.Fail(Zelk_Error_NullPointer, kError, "Duet Capture2D failed!");
    return false;
  }
  // The slot holds plain value handles, so the old image is destroyed before its handle is
  // overwritten; otherwise nothing would refer to it any more. With no frame the function has
  // already returned and the previous image stays.
  if (image->IsValid()) Image::Destroy(*image, true);
  *image = Image::Create(type, Size{frame->width, frame->height}, frame->Memory(), true);
  if (!image->IsValid()) {
    call.Fail(kCalibrationUnusable, kError, "Can not create the image of {} x {}!", frame->width, frame->height);
    return false;
  }
  return true;
}

}  // namespace

// Checks come first, then the collection, then the images, and the stored options last, so a
// refused camera or exposure leaves the cameras, the slot and the board's options as they were.
bool RunDuetCapture2D(const PublicCall& call, Duet& duet, CameraID camera_id, const Duet::CaptureOptions& options,
                      OptionWriteBack write_back) {
  const auto start = std::chrono::steady_clock::now();
  DuetTarget target;
  if (!OpenedDuet(call, duet, &target)) return false;
  // The 3D time is tested as well, although this frame is exposed with the 2D time alone, since
  // both are written to the board further down. A 3D time of 2 therefore refuses a 2D capture. The
  // format comes out of the pair at run time, hence fmt::runtime.
  for (const auto& [value, format] :
       {std::pair{options.exposure_time_2d, "set 2d exposure time: {}[{}, {}] invalid"},
        std::pair{options.exposure_time_3d, "set 3d exposure time: {}[{}, {}] invalid"}}) {
    if (value < 3 || value > 100) {
      call.Log(spdlog::level::debug, fmt::runtime(format), value, 3, 100);
      SetLastError(Zelk_Error_OutOfRange);
      return false;
    }
  }
  const std::int32_t selection = Selection(camera_id);
  if (selection == 0) {
    call.Fail(kDuetCidInvalid, kError, "camera id not valid!");
    return false;
  }
  DuetImpl& record = *target.record;
  IDevice& acquisition = target.device->Acquisition();
  // One format serves the whole call: with both cameras selected, the left one's decides the type
  // of both images.
  const PixelFormat format = (selection == kRightCamera ? target.right : target.left)->GetCameraPixelFormat();
  CollectionParam2D param;
  param.use_projector = options.use_projector_capturing_2d_image;
  param.projector_color = options.projector_color;
  param.pixel_format = format;
  param.brightness = options.projector_brightness;
  param.exposure_ms = options.exposure_time_2d;
  param.gain = options.gain_2d;
  param.gamma = options.gamma_2d;
  param.keep_roi = false;
  param.camera_index = selection;
  param.auto_exposure = false;
  // The collection leaves its frames in the device for TakeImage to fetch, so it has to succeed
  // before the slot's images are touched.
  if (const int code = acquisition.Collect2D(param)) {
    call.Fail(code, kError, "Duet Capture2D failed!");
    return false;
  }
  const ImageType::Enum type = format == PixelFormat_BGR ? ImageType::BGR8 : ImageType::Mono8;
  // The selection is read as bits, so both cameras pass this test and the next. Left goes first;
  // if the right frame then fails, the call returns false with the left image already replaced.
  if ((selection & kLeftCamera) != 0 && !TakeImage(call, acquisition, kLeftCamera, type, &record.left_image)) {
    return false;
  }
  if ((selection & kRightCamera) != 0 && !TakeImage(call, acquisition, kRightCamera, type, &record.right_image)) {
    return false;
  }
  SetLastError(Zelk_Error_OK);

  // Only the exposure, gain and gamma of the options reach the board from here.
  Duet::CaptureOptions stored;
  // A failed load is noted but does not end the call, because the images are already in the slot.
  // With OptionWriteBack::Never neither the load nor the save runs.
  if (write_back == OptionWriteBack::IfChanged && !duet.LoadCaptureOptionParameters(stored)) {
    call.Note(kError, "Not load capture options parameters correctly!");
  }
  // The comparison covers all the options but the copy just six fields. If only the brightness
  // differs, say 200 against a stored 240, a save still takes place and writes 240 again.
  if (write_back == OptionWriteBack::IfChanged && !DuetCaptureOptionsEqual(stored, options)) {
    stored.exposure_time_2d = options.exposure_time_2d;
    stored.exposure_time_3d = options.exposure_time_3d;
    stored.gain_2d = options.gain_2d;
    stored.gain_3d = options.gain_3d;
    stored.gamma_2d = options.gamma_2d;
    stored.gamma_3d = options.gamma_3d;
    if (!duet.SaveCaptureOptionParameters(stored)) {
      call.Note(kError, "Not save capture options parameters correctly!");
      return false;
    }
  }
  call.Log(spdlog::level::info, "2d capture time: {} seconds",
           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  SetLastError(Zelk_Error_OK);
  return true;
}

bool Duet::Capture2D(CameraID camera_id, const CaptureOptions& options) {
  return PublicCall("Capture2D").Run(false, [&](const PublicCall& call) {
    return RunDuetCapture2D(call, *this, camera_id, options, OptionWriteBack::IfChanged);
  });
}

// Loads the stored options and hands them to the other overload, which opens a nested call of its
// own. Here a failed load ends the capture, as there would be no options to expose with.
bool Duet::Capture2D(CameraID camera_id) {
  return PublicCall("Capture2D").Run(false, [&](const PublicCall& call) {
    CaptureOptions options;
    if (!LoadCaptureOptionParameters(options)) {
      call.Note(kError, "Not load capture options parameters correctly!");
      return false;
    }
    return Capture2D(camera_id, options);
  });
}

}  // namespace Zelk
