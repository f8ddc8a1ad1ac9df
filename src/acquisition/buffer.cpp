/*
 * Allocates a run of equally sized frames as one block and reports how many whole frames remain
 * from the current data pointer. The constructor signals bad arguments and lack of memory by
 * exceptions, and MakeBuffer turns these into error codes for callers that work with return
 * values.
 */
#include "acquisition/buffer.h"

#include <fmt/format.h>

#include <limits>
#include <new>
#include <stdexcept>

#include "acquisition/collection_report.h"
#include "foundation/error_codes.h"

namespace Zelk {

Buffer::Buffer(std::int32_t width, std::int32_t height, PixelFormat format, std::int32_t count)
    : width(width), height(height), count(count), format(format) {
  // The exception type matters: MakeBuffer maps runtime_error to a general error and
  // invalid_argument to out of range.
  if (format < PixelFormat_Mono || format > PixelFormat_OneByte) throw std::runtime_error("Invalid CameraChannel!");
  if (width <= 0 || height <= 0 || count <= 0) throw std::invalid_argument("Invalid buffer size!");
  const std::int64_t frame = std::int64_t{width} * height * static_cast<std::int64_t>(PixelFormatBytes(format));
  // The product is formed in 64 bits and must fit the 32-bit frame_bytes: 50000 × 50000 at one
  // byte is 2.5 billion and is refused.
  if (frame > std::numeric_limits<std::int32_t>::max()) throw std::invalid_argument("Invalid buffer size!");
  frame_bytes = static_cast<std::int32_t>(frame);
  const std::uint64_t total = static_cast<std::uint64_t>(frame) * static_cast<std::uint64_t>(count);
  if (total > std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();
  bytes_ = static_cast<std::size_t>(total);
  memory_.reset(static_cast<std::uint8_t*>(std::malloc(bytes_)));
  if (!memory_) throw std::bad_alloc();
  // memory_ owns the block; data is only a position in it and must not be freed.
  data = memory_.get();
}

// A partial frame is not counted: with three frames of 100 bytes and data 150 bytes in, 150 bytes
// remain and the result is 1. A pointer outside the block, or at its end, gives 0.
std::int64_t Buffer::FramesFromData() const {
  const std::uint8_t* begin = memory_.get();
  if (data == nullptr || frame_bytes <= 0 || data < begin || data >= begin + bytes_) return 0;
  return static_cast<std::int64_t>(begin + bytes_ - data) / frame_bytes;
}

// *out is assigned only once construction has succeeded, so on an error it keeps what it held.
int MakeBuffer(const char* function, std::int32_t width, std::int32_t height, PixelFormat format, std::int32_t count,
               std::unique_ptr<Buffer>* out) {
  try {
    *out = std::make_unique<Buffer>(width, height, format, count);
    return Zelk_Error_OK;
  } catch (const std::runtime_error& refused) {
    return CollectionError(function, Zelk_Error_GeneralError, refused.what());
  } catch (const std::invalid_argument&) {
    return CollectionError(function, Zelk_Error_OutOfRange,
                           fmt::format("Invalid buffer size {}x{} x {} frames!", width, height, count));
  } catch (const std::bad_alloc&) {
    return CollectionError(function, kCodeMallocFailed,
                           fmt::format("Malloc failed for {} frames of {}x{}!", count, width, height));
  }
}

}  // namespace Zelk
