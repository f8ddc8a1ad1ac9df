#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "camera/camera_types.h"

namespace Zelk {

// A stack of frames of one camera: `count` frames of width × height pixels of `format`, packed
// frame after frame, frame k at data + k × frame_bytes. The pixel memory comes from the C
// allocator and belongs to the buffer. `data` is a view into it that a collection may point at a
// later frame while it re-collects lost frames; the memory is released from its own start
// whatever `data` points at.
struct Buffer {
  // Throws std::runtime_error "Invalid CameraChannel!" for a format outside 1 to 6,
  // std::invalid_argument for a size that is not positive or a frame above 2^31 − 1 bytes, and
  // std::bad_alloc when the memory cannot be had (MakeBuffer turns these into codes).
  Buffer(std::int32_t width, std::int32_t height, PixelFormat format, std::int32_t count);
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  std::uint8_t* data = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t count = 0;
  PixelFormat format = PixelFormat_Mono;
  std::int32_t frame_bytes = 0;  // width × height × bytes per pixel

  // The first byte of the pixel memory, where `data` points between collections.
  std::uint8_t* Memory() const { return memory_.get(); }
  // Whole frames that fit from `data` to the end of the pixel memory; 0 when `data` lies outside it.
  std::int64_t FramesFromData() const;

 private:
  struct FreeMemory {
    void operator()(std::uint8_t* memory) const { std::free(memory); }
  };
  std::unique_ptr<std::uint8_t, FreeMemory> memory_;
  std::size_t bytes_ = 0;
};

// A new buffer in *out, the refusals of the constructor as codes, logged under `function` and kept
// as the last-error message: 500 for a format outside 1 to 6, 400 for a size out of range,
// 404 when the memory cannot be had. *out is left alone on failure.
int MakeBuffer(const char* function, std::int32_t width, std::int32_t height, PixelFormat format, std::int32_t count,
               std::unique_ptr<Buffer>* out);

}  // namespace Zelk
