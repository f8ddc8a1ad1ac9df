// The pattern frames a Duet kept from its last 3D capture: one camera's frame as an image, and the
// frames of both cameras rectified side by side.
#include <zelk/duet.h>

#include <cstring>

#include "api/duet_codes.h"
#include "api/duet_raw_stacks.h"
#include "api/public_call.h"
#include "foundation/error_codes.h"

namespace Zelk {
namespace {

constexpr spdlog::level::level_enum kError = spdlog::level::err;
constexpr int kInvalidPosition = 356;

// FindRawFrame only reports which check failed; each caller turns that into its own error code and
// message.
enum class Lookup { kFound, kNoCamera, kNoDuet, kBadPosition, kNoStack, kMisfit };

// The single-exposure frame at `position` of a camera and that camera's 2D image, whose size the
// frame has.
struct RawFrame {
  // This default is the answer when the handle lookup fails, as FindRawFrame then returns the
  // frame untouched.
  Lookup result = Lookup::kNoDuet;
  const std::uint8_t* bytes = nullptr;
  Size size;
};

// The checks both GetRawImage forms share, in their order: camera, handle, position against n, then
// the stack, which must hold that frame at the size of the camera's 2D image.
RawFrame FindRawFrame(Handle duet, CameraID camera_id, int position) {
  RawFrame frame;
  if (camera_id != CameraID_Left && camera_id != CameraID_Right) {
    frame.result = Lookup::kNoCamera;
    return frame;
  }
  DuetTarget target;
  if (!FindDuet(duet, &target)) return frame;
  const bool right = camera_id == CameraID_Right;
  const RawStacks stacks = DuetRawStacks(target, right);
  // Set before the position and stack checks, so the size is known to callers even when the result
  // is kNoStack or kMisfit.
  frame.size = DuetImageOf(*target.record, right).GetSize();
  const Buffer* stack = stacks.single;
  // The position must be below both n and the frames really held: with n = 6 and a stack of 4,
  // position 5 is refused. Without a stack only n counts, and an n of 0 refuses every position.
  if (position < 0 || position >= stacks.images || (stack && position >= stack->count)) {
    frame.result = Lookup::kBadPosition;
  } else if (stack == nullptr) {
    // Reached only with a position that is in range, so a bad position is reported ahead of a
    // missing stack.
    frame.result = Lookup::kNoStack;
  } else if (stack->width != frame.size.width || stack->height != frame.size.height ||
             std::int64_t{stack->frame_bytes} != std::int64_t{stack->width} * stack->height) {
    // A frame must be exactly one byte per pixel, 1310720 bytes for 1280 x 1024; the product is
    // taken in 64 bits so that it cannot overflow an int. The callers rely on this when they read
    // width times height bytes from the frame.
    frame.result = Lookup::kMisfit;
  } else {
    frame.result = Lookup::kFound;
    // Frames lie back to back, so the offset is the position times the frame size. The pointer
    // borrows the stack's memory and is good only while that buffer lives.
    frame.bytes = stack->Memory() + static_cast<std::size_t>(stack->frame_bytes) * static_cast<std::size_t>(position);
  }
  return frame;
}

std::size_t Pixels(Size size) { return static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height); }

void FailMisfit(const PublicCall& call, Size size) {
  call.Fail(Zelk_Error_GeneralError, kError, "The raw frames do not have the size of the 2D image ({} x {})!",
            size.width, size.height);
}

// Destroys a raw image of GetStitchedRectifiedImage on every path.
class OwnedImage {
 public:
  explicit OwnedImage(Image image) : image_(image) {}
  ~OwnedImage() {
    if (image_.IsValid()) Image::Destroy(image_, true);
  }
  // A copy would hold the same image, and both destructors would destroy it.
  OwnedImage(const OwnedImage&) = delete;
  OwnedImage& operator=(const OwnedImage&) = delete;
  const Image& get() const { return image_; }

 private:
  Image image_;
};

}  // namespace

bool Duet::GetRawImage(Image& image, CameraID camera_id, int position) {
  return PublicCall("GetRawImage").Run(false, [&](const PublicCall& call) {
    const RawFrame frame = FindRawFrame(*this, camera_id, position);
    switch (frame.result) {
      case Lookup::kNoCamera:
        call.Fail(kDuetCidInvalid, kError, "Failed Duet GetRawImage: camera id not valid!");
        return false;
      case Lookup::kNoDuet:
        call.Fail(Zelk_Error_DuetInvalid, kError, "Failed Duet GetRawImage: duet is not valid!");
        return false;
      case Lookup::kBadPosition:
        call.Fail(kInvalidPosition, kError, "Failed Duet GetRawImage: invalid  imgid!");
        return false;
      // kNoStack and kMisfit pass through here on purpose: they are reported only after the
      // caller's own image has been checked.
      default: break;
    }
    if (!image.IsValid()) {
      call.Fail(415, kError, "Failed Duet GetRawImage: invalid img input!");
      return false;
    }
    // The copy below writes as many bytes as the frame has pixels, so the destination must match
    // the frame's size exactly.
    if (image.GetSize().width != frame.size.width || image.GetSize().height != frame.size.height) {
      call.Fail(Zelk_Error_InvalidInput, kError, "Failed Duet GetRawImage: img size is not correct");
      return false;
    }
    if (frame.result == Lookup::kNoStack) {
      call.Fail(Zelk_Error_NullPointer, kError, "Failed Duet GetRawImage: GetImage returned nullptr!");
      return false;
    }
    if (frame.result == Lookup::kMisfit) {
      FailMisfit(call, frame.size);
      return false;
    }
    // FindRawFrame has checked that the frame holds this many bytes.
    std::memcpy(image.GetDataPtr(), frame.bytes, Pixels(frame.size));
    SetLastError(Zelk_Error_OK);
    return true;
  });
}

// Unlike the form that fills a caller's image, this one creates the image, so every failure can be
// reported straight from the lookup. The caller has to destroy the result, as
// GetStitchedRectifiedImage does through OwnedImage.
Image Duet::GetRawImage(CameraID camera_id, int position) {
  return PublicCall("GetRawImage").Run(Image{}, [&](const PublicCall& call) {
    const RawFrame frame = FindRawFrame(*this, camera_id, position);
    switch (frame.result) {
      case Lookup::kNoCamera: call.Fail(kDuetCidInvalid, kError, "camera id not valid!"); return Image{};
      case Lookup::kNoDuet: call.Fail(Zelk_Error_DuetInvalid, kError, "Zelk_Error_DuetInvalid"); return Image{};
      case Lookup::kBadPosition: call.Fail(kInvalidPosition, kError, "Invalid pos of raw images!"); return Image{};
      case Lookup::kNoStack: call.Fail(Zelk_Error_NullPointer, kError, "GetImage returned nullptr!"); return Image{};
      case Lookup::kMisfit: FailMisfit(call, frame.size); return Image{};
      case Lookup::kFound: break;
    }
    const Image image = Image::Create(ImageType::Mono8, frame.size, const_cast<std::uint8_t*>(frame.bytes), true);
    if (!image.IsValid()) {
      call.Fail(Zelk_Error_NullPointer, kError, "Can not create valid image!");
      return Image{};
    }
    SetLastError(Zelk_Error_OK);
    return image;
  });
}

Image Duet::GetStitchedRectifiedImage(int position) {
  return PublicCall("GetStitchedRectifiedImage").Run(Image{}, [&](const PublicCall& call) {
    // Only the lower bound is checked here; GetRawImage checks the upper one against n and the
    // stack.
    if (position < 0) {
      call.Fail(kInvalidPosition, kError, "Invalid pos of raw images!");
      return Image{};
    }
    // The rectification is the engine context's, which only an opened model has.
    DuetTarget target;
    if (!OpenedDuet(call, *this, &target)) return Image{};
    // Both images are fetched before either is tested. The wrappers release whichever was created,
    // whatever return is taken below.
    const OwnedImage left(GetRawImage(CameraID_Left, position));
    const OwnedImage right(GetRawImage(CameraID_Right, position));
    if (!left.get().IsValid() || !right.get().IsValid()) {
      call.Fail(415, kError, "left image or right image is not valid!");
      return Image{};
    }
    const Size size = left.get().GetSize();
    const Size right_size = right.get().GetSize();
    const DuetFpp& engine = *target.record->engine;
    // GetRectifiedImage receives bare pointers without sizes, so both images must match the
    // engine's dimensions before it reads them.
    if (engine.width != size.width || engine.height != size.height || right_size.width != size.width ||
        right_size.height != size.height) {
      call.Fail(415, kError, "rectified image is not valid!");
      return Image{};
    }
    // Twice the width for the two views: a pair of 1280 x 1024 frames gives an image of 2560 x
    // 1024.
    const Image stitched = Image::Create(ImageType::RGB8, Size{2 * size.width, size.height});
    if (!stitched.IsValid()) {
      call.Fail(415, kError, "rectified image is not valid!");
      return Image{};
    }
    engine.GetRectifiedImage(left.get().GetDataConstPtr(), right.get().GetDataConstPtr(), stitched.GetDataPtr());
    SetLastError(Zelk_Error_OK);
    return stitched;
  });
}

}  // namespace Zelk
