// The pattern frames a Solo kept from its last 3D capture, and the random mask that encodes them.
#include <zelk/solo.h>

#include <cstring>

#include "api/encode_map.h"
#include "api/public_call.h"
#include "api/solo_slots.h"
#include "foundation/error_codes.h"

namespace Zelk {
namespace {

constexpr spdlog::level::level_enum kError = spdlog::level::err;
// Passed to call.Fail when RawFrame finds no frame at the requested position.
constexpr int kInvalidPosition = 1;

// The frame at `position` of the single-exposure stack, or with `hdr` of the HDR stacks taken one
// after another. Positions and sizes come from the stacks themselves, which are what was collected.
// Null when the stack lacks that frame; *missing tells a stack that is not there at all.
const std::uint8_t* RawFrame(const SoloImpl& record, int position, bool hdr, const Buffer** stack, bool* missing) {
  *missing = false;
  // Only this branch sets *missing. With `hdr` an absent stack simply ends the search, and the
  // caller reports an invalid position.
  if (!hdr) {
    *stack = record.frame_buffers[SoloImpl::kSingleExposure].get();
    *missing = *stack == nullptr;
    // The order of the tests keeps a null stack from being dereferenced. Only the upper bound is
    // tested, because callers pass an unsigned short.
    if (*missing || position >= (*stack)->count) return nullptr;
    // Both factors are widened first: frame 500 of a stack with 5,013,504 bytes a frame starts at
    // byte 2,506,752,000, beyond a 32-bit int.
    return (*stack)->Memory() + static_cast<std::size_t>((*stack)->frame_bytes) * static_cast<std::size_t>(position);
  }
  // Walks the exposures as one long sequence. With 10, 8 and 6 frames, position 12 is not below
  // 10, becomes 2, and selects frame 2 of the second stack; position 24 runs off the end and gives
  // null.
  for (int i = 1; i < SoloImpl::kFrameBuffers; ++i) {
    *stack = record.frame_buffers[i].get();
    if (*stack == nullptr) return nullptr;
    if (position < (*stack)->count) {
      return (*stack)->Memory() + static_cast<std::size_t>((*stack)->frame_bytes) * static_cast<std::size_t>(position);
    }
    // Makes the position relative to the next stack; it stays non-negative because it was at least
    // this stack's count.
    position -= (*stack)->count;
  }
  return nullptr;
}

// Pattern frames are one byte a pixel; anything else is not a frame this model can hand out.
bool OneBytePixels(const Buffer& stack) {
  // Compared in 64 bits so that the product cannot overflow. A 1920 x 1200 stack passes only with
  // 2,304,000 bytes a frame; two-byte pixels or padded rows fail.
  return std::int64_t{stack.frame_bytes} == std::int64_t{stack.width} * stack.height;
}

}  // namespace

// Needs a valid handle but not an open Solo; what counts is whether the record holds the frame.
Image Solo::GetRawImage(unsigned short position, bool hdr) {
  return PublicCall("GetRawImage").Run(Image{}, [&](const PublicCall& call) {
    SoloTarget target;
    if (!FindSolo(*this, &target)) {
      SetLastError(Zelk_Error_SoloInvalid);
      return Image{};
    }
    const Buffer* stack = nullptr;
    bool missing = false;
    const std::uint8_t* frame = RawFrame(*target.record, position, hdr, &stack, &missing);
    if (missing) {
      call.Fail(Zelk_Error_NullPointer, kError, "GetImage returned nullptr!");
      return Image{};
    }
    // Has to precede the OneBytePixels test: on a failed HDR search `stack` may be null, whereas a
    // non-null frame guarantees a stack.
    if (frame == nullptr) {
      call.Fail(kInvalidPosition, kError, "Invalid pos of raw images!");
      return Image{};
    }
    if (!OneBytePixels(*stack)) {
      call.Fail(Zelk_Error_NullPointer, kError, "Can not create valid image!");
      return Image{};
    }
    const Image image =
        Image::Create(ImageType::Mono8, Size{stack->width, stack->height}, const_cast<std::uint8_t*>(frame), true);
    if (!image.IsValid()) {
      call.Fail(Zelk_Error_NullPointer, kError, "Can not create valid image!");
      return Image{};
    }
    SetLastError(Zelk_Error_OK);
    return image;
  });
}

// Fills an image the caller has already allocated, instead of returning a new one. It reaches the
// single-exposure stack only, since it passes false for `hdr`.
bool Solo::GetRawImage(Image& image, unsigned short position) {
  return PublicCall("GetRawImage").Run(false, [&](const PublicCall& call) {
    SoloTarget target;
    if (!FindSolo(*this, &target)) {
      call.Fail(Zelk_Error_SoloInvalid, kError, "Failed GetRawImage: Solo is invalid");
      return false;
    }
    const Buffer* stack = nullptr;
    bool missing = false;
    const std::uint8_t* frame = RawFrame(*target.record, position, false, &stack, &missing);
    if (missing) {
      call.Fail(Zelk_Error_NullPointer, kError, "Failed GetRawImage: grabbing_images is nullptr!");
      return false;
    }
    if (frame == nullptr) {
      call.Fail(kInvalidPosition, kError, "Failed GetRawImage: Invalid pos of raw images!");
      return false;
    }
    // The destination is examined after the frame, so a bad position is reported even when the
    // image is invalid as well.
    if (!image.IsValid()) {
      call.Fail(415, kError, "Failed GetRawImage: Invalid img input");
      return false;
    }
    const Size size = image.GetSize();
    // The copy below writes frame_bytes bytes without looking at the destination, so the
    // dimensions must match exactly and the stack must hold one byte a pixel.
    if (size.width != stack->width || size.height != stack->height || !OneBytePixels(*stack)) {
      call.Fail(Zelk_Error_InvalidInput, kError, "Failed GetRawImage: img size is not correct");
      return false;
    }
    std::memcpy(image.GetDataPtr(), frame, static_cast<std::size_t>(stack->frame_bytes));
    SetLastError(Zelk_Error_OK);
    return true;
  });
}

// Refills the record's mask in place. GetEncodedRawImage and SaveEncodedImagesData use whatever
// mask is current, so a caller who still needs the previous one must fetch it with GetEncodeMap
// first.
bool Solo::GenerateEncodedMap() {
  return PublicCall("GenerateEncodedMap").Run(false, [&](const PublicCall& call) {
    SoloTarget target;
    // An invalid handle and a closed Solo share one error code here, unlike in the getters.
    if (!FindSolo(*this, &target) || !target.Opened()) {
      call.Fail(Zelk_Error_SoloNotOpen, kError, "Zelk_Error_SoloNotOpen");
      return false;
    }
    if (!FillEncodeMap(target.record->encode_map)) {
      call.Fail(Zelk_Error_NullPointer, kError, "GetImage returned nullptr!");
      return false;
    }
    SetLastError(Zelk_Error_OK);
    return true;
  });
}

Image Solo::GetEncodeMap() {
  return PublicCall("GetEncodeMap").Run(Image{}, [&](const PublicCall& call) {
    SoloTarget target;
    if (!FindSolo(*this, &target)) {
      SetLastError(Zelk_Error_SoloInvalid);
      return Image{};
    }
    const Image& mask = target.record->encode_map;
    // Tested before GetType and GetSize are used; a record whose mask has no pixels yields an
    // empty image and an error.
    if (mask.GetDataPtr() == nullptr) {
      call.Fail(Zelk_Error_NullPointer, kError, "GetImage returned nullptr!");
      return Image{};
    }
    // The result is an Image of its own with the mask's type and size, not the record's handle.
    const Image copy = Image::Create(mask.GetType(), mask.GetSize(), mask.GetDataPtr(), true);
    if (!copy.IsValid()) {
      call.Fail(Zelk_Error_NullPointer, kError, "GetImage returned nullptr!");
      return Image{};
    }
    SetLastError(Zelk_Error_OK);
    return copy;
  });
}

}  // namespace Zelk
