// A Solo's raw frames masked with its encode map, one at a time or all of them in a ".bin" file.
#include <zelk/solo.h>

#include "api/encoded_frames.h"
#include "api/encoded_images_save.h"
#include "api/public_call.h"
#include "api/solo_slots.h"
#include "foundation/error_codes.h"
#include "reconstruction/camera_image_info.h"

namespace Zelk {
namespace {

constexpr spdlog::level::level_enum kError = spdlog::level::err;

// Collects borrowed pointers for the encoders: the record keeps ownership, so the result holds
// only while its buffers stay in place. A buffer that was never filled gives a null entry.
RawStacks StacksOf(const SoloTarget& target) {
  const SoloImpl& record = *target.record;
  RawStacks stacks;
  stacks.single = record.frame_buffers[SoloImpl::kSingleExposure].get();
  // Index 0 is the single-exposure stack, so HDR exposure 2, for example, comes from
  // frame_buffers[3].
  for (int i = 0; i < 3; ++i) stacks.hdr[i] = record.frame_buffers[1 + i].get();
  stacks.hdr_on = record.hdr_on;
  stacks.hdr_count = record.hdr_count;
  stacks.images = GetCaptureImageCount(target.camera->GetCameraInfo().serial_number);
  return stacks;
}

}  // namespace

Image Solo::GetEncodedRawImage(unsigned short position) {
  return PublicCall("GetEncodedRawImage").Run(Image{}, [&](const PublicCall& call) {
    SoloTarget target;
    if (!FindSolo(*this, &target)) {
      SetLastError(Zelk_Error_SoloInvalid);
      return Image{};
    }
    // This has to come before StacksOf, which goes through target.camera to look up the image
    // count by serial number.
    if (!target.Opened()) {
      SetLastError(Zelk_Error_SoloNotOpen);
      return Image{};
    }
    return EncodedRawImage(call, StacksOf(target), position, target.record->image, target.record->encode_map);
  });
}

bool Solo::SaveEncodedImagesData(const std::string& path) {
  return PublicCall("SaveEncodedImagesData").Run(false, [&](const PublicCall& call) {
    call.Log(spdlog::level::debug, "Save encoded images");
    // The path is checked first, so a rejected one ends the call whatever state the Solo is in.
    if (!CheckEncodedPath(call, path)) return false;
    SoloTarget target;
    if (!FindSolo(*this, &target)) {
      call.Fail(Zelk_Error_SoloInvalid, kError, "Zelk_Error_SoloInvalid");
      return false;
    }
    if (!target.Opened()) {
      call.Fail(Zelk_Error_SoloNotOpen, kError, "Zelk_Error_SoloNotOpen");
      return false;
    }
    // The file writer takes an array of cameras; a Solo passes the address of this one entry and a
    // count of 1.
    const EncodedCamera camera{target.record->camera_index, StacksOf(target), target.record->image};
    if (!SaveEncodedFile(call, target.Board(), path, target.record->encode_map, &camera, 1)) return false;
    SetLastError(Zelk_Error_OK);
    return true;
  });
}

}  // namespace Zelk
