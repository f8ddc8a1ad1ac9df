/*
 * Picks one raw pattern frame out of a camera's capture stacks and masks it into a new image.
 * FindEncodableFrame makes all the checks and reports the refusals, and EncodeFrame relies on them
 * and checks nothing itself, so it must only get a frame that was found with the same image and
 * mask.
 */
#include "api/encoded_frames.h"

#include <cstring>

#include "foundation/error_codes.h"

namespace Zelk {
namespace {

constexpr spdlog::level::level_enum kError = spdlog::level::err;
constexpr int kInvalidPosition = 1;

std::size_t Pixels(const Image& image) {
  const Size size = image.GetSize();
  return static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
}

// The frame's stack holds w × h one-byte frames and the mask is an image of the same size and pixel
// size: what encoding reads stays within them.
bool Fits(const Buffer& stack, const Image& image, const Image& mask) {
  const Size size = image.GetSize();
  const Size mask_size = mask.GetSize();
  return stack.width == size.width && stack.height == size.height && std::size_t(stack.frame_bytes) == Pixels(image) &&
         mask_size.width == size.width && mask_size.height == size.height && mask.GetDataPtr() != nullptr &&
         image.GetDataPtr() != nullptr &&
         ImageType::GetPixelSize(mask.GetType()) == ImageType::GetPixelSize(image.GetType());
}

}  // namespace

std::size_t ImageBytes(const Image& image) { return Pixels(image) * ImageType::GetPixelSize(image.GetType()); }

const std::uint8_t* FindEncodableFrame(const PublicCall& call, const RawStacks& stacks, int position,
                                       const Image& image, const Image& mask) {
  const int n = stacks.images;
  const int positions = stacks.hdr_on ? n * stacks.hdr_count : n;
  // With n = 0 no position is valid, so the divisions by n below are not reached.
  if (position < 0 || position >= positions) {
    call.Fail(kInvalidPosition, kError, "Invalid pos of raw images!");
    return nullptr;
  }
  const Buffer* stack = stacks.single;
  int frame = position;
  if (stacks.hdr_on) {
    // A missing first stack is reported as a null pointer, while a missing later one is reported
    // as an invalid position.
    if (stacks.hdr[0] == nullptr) {
      call.Fail(Zelk_Error_NullPointer, kError, "GetEncodedRawImage returned nullptr!");
      return nullptr;
    }
    // Positions run through the exposures one after another: with n = 10 and three exposures,
    // position 23 is frame 3 of the third stack.
    const int index = position / n;
    // There are three stack pointers, so an HDR count above 3 must not index past them.
    stack = index <= 2 ? stacks.hdr[index] : nullptr;
    frame = position % n;
    if (stack == nullptr) {
      call.Fail(kInvalidPosition, kError, "Invalid pos of raw images!");
      return nullptr;
    }
  } else if (stack == nullptr) {
    call.Fail(Zelk_Error_NullPointer, kError, "GetImage returned nullptr!");
    return nullptr;
  }
  // The stack may hold fewer frames than the n used to compute the position.
  if (frame >= stack->count) {
    call.Fail(kInvalidPosition, kError, "Invalid pos of raw images!");
    return nullptr;
  }
  if (!Fits(*stack, image, mask)) {
    call.Fail(Zelk_Error_GeneralError, kError,
              "The raw frames ({} x {}) do not fit the image ({} x {}) and its encode map ({} x {})!", stack->width,
              stack->height, image.GetSize().width, image.GetSize().height, mask.GetSize().width,
              mask.GetSize().height);
    return nullptr;
  }
  // Points into the stack's own memory, so the result is usable only while that buffer lives.
  return stack->Memory() + static_cast<std::size_t>(stack->frame_bytes) * static_cast<std::size_t>(frame);
}

void EncodeFrame(const std::uint8_t* frame, const Image& image, const Image& mask, std::uint8_t* out) {
  const std::size_t pixels = Pixels(image);
  const std::uint8_t* key = mask.GetDataConstPtr();
  // The sum wraps: 200 + 100 = 300 is stored as 44. The mask is read byte by byte, not pixel by
  // pixel, also when it is BGR8.
  for (std::size_t i = 0; i < pixels; ++i) out[i] = static_cast<std::uint8_t>(frame[i] + key[i]);
  // In a BGR8 image this clears the last two thirds; in a Mono8 image there is nothing left to
  // clear.
  std::memset(out + pixels, 0, ImageBytes(image) - pixels);
}

Image EncodedRawImage(const PublicCall& call, const RawStacks& stacks, int position, const Image& image,
                      const Image& mask) {
  const std::uint8_t* frame = FindEncodableFrame(call, stacks, position, image, mask);
  // The frame is looked up before the image is created, so a refused request leaves no image to
  // destroy.
  if (frame == nullptr) return Image{};
  const Image encoded = Image::Create(image.GetType(), image.GetSize());
  if (!encoded.IsValid()) {
    call.Fail(Zelk_Error_NullPointer, kError, "Can not create valid image!");
    return Image{};
  }
  EncodeFrame(frame, image, mask, encoded.GetDataPtr());
  SetLastError(Zelk_Error_OK);
  return encoded;
}

}  // namespace Zelk
