/*
 * Reserves the buffers for one camera's pattern images: the images per capture are looked up by
 * camera name, the sizes are checked, and only then are the fields stored and the buffers grown.
 */
#include "reconstruction/fpp_image_stack.h"

#include <limits>

#include "foundation/log.h"
#include "reconstruction/camera_image_info.h"

namespace Zelk {
namespace {

// Grows `block` to `bytes`; a block that is already large enough stays.
bool Grow(WorkBlock& block, std::int32_t& capacity, std::int64_t bytes) {
  if (!block.empty() && capacity >= bytes) return true;
  if (!block.Allocate(static_cast<std::size_t>(bytes))) {
    // A capacity of 0 makes the next request of a positive size allocate again.
    capacity = 0;
    return false;
  }
  capacity = static_cast<std::int32_t>(bytes);
  return true;
}

}  // namespace

std::int32_t FppImageStack::Create(const std::string& name, int captures, int pixel_count, int bytes) {
  const std::int32_t images = GetCaptureImageCount(name);
  // The products are 64-bit so that the limit test sees sizes past 2^31 - 1: 24 images of
  // 1,000,000 one-byte pixels take 24,000,000 bytes, so 89 captures fit and 90 do not.
  const std::int64_t capture = static_cast<std::int64_t>(pixel_count) * images * bytes;
  const std::int64_t limit = std::numeric_limits<std::int32_t>::max();
  // The capacities are 32-bit counts: a size they cannot hold would under-allocate.
  if (captures < 0 || pixel_count < 0 || bytes < 0 || images < 0 || capture > limit || capture * captures > limit) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs: {} captures of {} pixels, {} images, {} bytes", captures, pixel_count, images,
                   bytes);
    return -2;
  }
  // A refused request keeps the former fields; after -1 they already describe the new request.
  camera_name = name;
  capture_count = captures;
  pixels = pixel_count;
  bytes_per_pixel = bytes;
  images_per_capture = images;
  const bool ok = Grow(capture_, capture_capacity, capture);
  if (!ok || !Grow(stack_, stack_capacity, capture * captures)) {
    ZELK_LOG_ERROR("Can not allocate memory!");
    return -1;
  }
  return 0;
}

}  // namespace Zelk
