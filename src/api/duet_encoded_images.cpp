// A Duet's raw frames masked with its encode map, one at a time or all frames of both cameras in a
// ".bin" file.
#include <zelk/duet.h>

#include "acquisition/collection_param.h"
#include "api/duet_codes.h"
#include "api/duet_raw_stacks.h"
#include "api/encoded_images_save.h"
#include "api/public_call.h"
#include "foundation/error_codes.h"

namespace Zelk {
namespace {

constexpr spdlog::level::level_enum kError = spdlog::level::err;

// The model is opened with its engine context; codes only, as its other getters of this kind.
bool Opened(Handle duet, DuetTarget* target) {
  if (!FindDuet(duet, target)) {
    SetLastError(Zelk_Error_DuetInvalid);
    return false;
  }
  if (!target->Opened()) {
    SetLastError(kDuetNotOpen);
    return false;
  }
  return true;
}

}  // namespace

Image Duet::GetEncodedRawImage(unsigned short position, int camera_index) {
  return PublicCall("GetEncodedRawImage").Run(Image{}, [&](const PublicCall& call) {
    DuetTarget target;
    if (!Opened(*this, &target)) return Image{};
    if (camera_index != 0 && camera_index != 1) {
      call.Fail(kDuetCidInvalid, kError, "camera index {} is neither 0 (left) nor 1 (right)!", camera_index);
      return Image{};
    }
    const bool right = camera_index == 1;
    return EncodedRawImage(call, DuetRawStacks(target, right), position, DuetImageOf(*target.record, right),
                           target.record->encode_map);
  });
}

bool Duet::SaveEncodedImagesData(const std::string& path) {
  return PublicCall("SaveEncodedImagesData").Run(false, [&](const PublicCall& call) {
    call.Log(spdlog::level::debug, "Save encoded images");
    if (!CheckEncodedPath(call, path)) return false;
    DuetTarget target;
    if (!Opened(*this, &target)) return false;
    const EncodedCamera cameras[2] = {
        {kLeftCamera, DuetRawStacks(target, false), target.record->left_image},
        {kRightCamera, DuetRawStacks(target, true), target.record->right_image},
    };
    if (!SaveEncodedFile(call, target.Board(), path, target.record->encode_map, cameras, 2)) return false;
    SetLastError(Zelk_Error_OK);
    return true;
  });
}

}  // namespace Zelk
