/*
 * Turns packed 8-bit Bayer RG frames into colour images or single-channel planes, in memory blocks
 * the caller owns. A conversion first checks its formats, then has BlockFits compare the byte
 * length of each block with the frame geometry, and after that starts writing. The demosaicing is
 * left to the kernels of bayer_kernels.h, and the RGB route picks its plane with PlaneFromRgb.
 * Where several frames are converted, each loop pass finds its slices from the frame index, so
 * passes share no output bytes. ConvertDahengFrame just forwards to one of two other conversions.
 */
#include "camera/pixel_conversion.h"

#include <cstring>
#include <string_view>

#include "camera/bayer_kernels.h"
#include "foundation/log.h"

namespace Zelk {
namespace {

using Byte = std::uint8_t;

// Bytes of `frames` frames of width × height pixels of `pixel_bytes` each; false when a count is
// below 1 or the product does not fit.
bool StackBytes(int width, int height, int frames, std::size_t pixel_bytes, std::size_t* bytes) {
  // The counts must be positive before the casts below, because a negative int would become a huge
  // size_t. A pixel size of 0 is what PixelTypeBytes gives for an unknown type.
  if (width < 1 || height < 1 || frames < 1 || pixel_bytes == 0) return false;
  std::size_t n = 0;
  // The builtin returns true on overflow, so the chain stops at the first product that does not
  // fit, and *bytes is meaningful after a true result alone. For 1920 x 1080, 2 frames, 3 bytes:
  // 2073600, then 4147200, then 12441600.
  return !__builtin_mul_overflow(static_cast<std::size_t>(width), static_cast<std::size_t>(height), &n) &&
         !__builtin_mul_overflow(n, static_cast<std::size_t>(frames), &n) &&
         !__builtin_mul_overflow(n, pixel_bytes, bytes);
}

// A block must hold exactly what the frames need (at least, for a work block); anything else means
// a frame of another size or a buffer sized for one, and nothing is written.
bool BlockFits(std::size_t given, int width, int height, int frames, std::size_t pixel_bytes, bool at_least,
               std::string_view caller, std::string_view block) {
  std::size_t needed = 0;
  if (!StackBytes(width, height, frames, pixel_bytes, &needed)) {
    LogRecord(spdlog::level::err, caller, fmt::format("Bad frame geometry {}x{} x {} frames", width, height, frames));
    return false;
  }
  // With at_least false, a block one byte too long is refused just like one that is too short.
  if (given == needed || (at_least && given > needed)) return true;
  LogRecord(spdlog::level::err, caller,
            fmt::format("{} holds {} bytes, {} frames of {}x{} need {}", block, given, frames, width, height, needed));
  return false;
}

// PixelFormat_BGR is absent on purpose of the check: ConvertBayerToOneChannel_HikMethod admits it
// separately, for luminance.
bool IsPlaneChannel(PixelFormat channel) {
  return channel == PixelFormat_Mono || channel == PixelFormat_Red || channel == PixelFormat_Green ||
         channel == PixelFormat_Blue;
}

constexpr const char* kChannelMessage = "ImageChannel only support ImageChannel_Blue/Green/Red/White";

// The selected byte of each RGB triple, or the luminance in double precision, truncated.
void PlaneFromRgb(const Byte* rgb, std::size_t pixels, PixelFormat channel, Byte* out) {
  // PixelFormat_BGR selects the luminance here, not a three-byte layout. The weights add up to 1,
  // so the value stays within a byte. For (100, 50, 20) the sum is 29.9 + 29.35 + 2.28 = 61.53,
  // stored as 61.
  if (channel == PixelFormat_BGR) {
    for (std::size_t i = 0; i < pixels; ++i) {
      const Byte* p = rgb + 3 * i;
      out[i] = static_cast<Byte>(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
    }
    return;
  }
  // Position of the wanted byte within an R, G, B triple: the green byte of pixel 4 is rgb[3 * 4 +
  // 1], index 13.
  const std::size_t offset = channel == PixelFormat_Red ? 0 : (channel == PixelFormat_Green ? 1 : 2);
  for (std::size_t i = 0; i < pixels; ++i) out[i] = rgb[3 * i + offset];
}

}  // namespace

std::size_t PixelTypeBytes(PixelType type) {
  // There is no default label, so an unlisted value drops to the 0 below, which StackBytes then
  // refuses.
  switch (type) {
    case PixelType_Mono8:
    case PixelType_BayerRG8: return 1;
    case PixelType_RGB8:
    case PixelType_BGR8: return 3;
  }
  return 0;
}

bool ConvertPixelType(const void* src, std::size_t src_bytes, PixelType src_type, void* dst, std::size_t dst_bytes,
                      PixelType dst_type, int width, int height) {
  const bool from_bayer = src_type == PixelType_BayerRG8 &&
                          (dst_type == PixelType_BGR8 || dst_type == PixelType_RGB8 || dst_type == PixelType_Mono8);
  // Past this check, a false from_bayer can mean Mono 8 to Mono 8 and nothing else, which the copy
  // branch below relies on.
  if (!from_bayer && !(src_type == PixelType_Mono8 && dst_type == PixelType_Mono8)) {
    ZELK_LOG_ERROR("Failed to convert pixeltype from {} to {}", static_cast<std::uint32_t>(src_type),
                   static_cast<std::uint32_t>(dst_type));
    return false;
  }
  // Each block is measured with its own pixel size: 640 x 480 from Bayer to BGR needs 307200 bytes
  // in and 921600 out.
  if (!BlockFits(src_bytes, width, height, 1, PixelTypeBytes(src_type), false, __func__, "source") ||
      !BlockFits(dst_bytes, width, height, 1, PixelTypeBytes(dst_type), false, __func__, "destination")) {
    return false;
  }
  const Byte* in = static_cast<const Byte*>(src);
  Byte* out = static_cast<Byte*>(dst);
  if (!from_bayer) {
    // Both types are Mono 8 here, so src_bytes is also the checked length of the destination. The
    // two blocks must not overlap.
    std::memcpy(out, in, src_bytes);
  } else if (dst_type == PixelType_BGR8) {
    BayerToBgr(in, width, height, out);
  } else if (dst_type == PixelType_RGB8) {
    BayerToRgb(in, width, height, out);
  } else {
    BayerToMono(in, width, height, out);
  }
  return true;
}

// Height comes before width here, the reverse of ConvertPixelType. Both are int, so a call with
// them swapped still compiles.
bool ConvertBayerToOneChannel_Interpolation_BaslerMethod(int height, int width, PixelFormat channel, const void* src,
                                                         std::size_t src_bytes, void* dst, std::size_t dst_bytes,
                                                         int frame_count) {
  if (!IsPlaneChannel(channel)) {
    ZELK_LOG_ERROR("{}", kChannelMessage);
    return false;
  }
  if (!BlockFits(src_bytes, width, height, frame_count, 1, false, __func__, "source") ||
      !BlockFits(dst_bytes, width, height, frame_count, 1, false, __func__, "destination")) {
    return false;
  }
  // Computed in size_t so that the offsets i * frame below are not formed in int, which a long
  // stack could overflow.
  const std::size_t frame = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const Byte* in = static_cast<const Byte*>(src);
  Byte* out = static_cast<Byte*>(dst);
  if (channel == PixelFormat_Mono) {
#pragma omp parallel for schedule(static) if (frame_count > 1)
    // Each pass reads and writes frame i alone, so the threads need no locking.
    for (int i = 0; i < frame_count; ++i) BayerToMono(in + i * frame, width, height, out + i * frame);
    return true;
  }
  // The planes are filled in place in a copy of the raw frames: no work buffer.
  std::memcpy(out, in, src_bytes);
  // Mono has returned above and IsPlaneChannel refused the other formats, so the last arm stands
  // for blue. These kernels take height first, whereas BayerToMono takes width first.
  void (*fill)(int, int, std::uint8_t*) = channel == PixelFormat_Red     ? FillRedFromBayer
                                          : channel == PixelFormat_Green ? FillGreenFromBayer
                                                                         : FillBlueFromBayer;
#pragma omp parallel for schedule(static) if (frame_count > 1)
  for (int i = 0; i < frame_count; ++i) fill(height, width, out + i * frame);
  return true;
}

bool ConvertBayerToOneChannel_HikMethod(int height, int width, PixelFormat channel, PixelType source_type,
                                        const void* src, std::size_t src_bytes, void* rgb_work,
                                        std::size_t rgb_work_bytes, void* dst, std::size_t dst_bytes, int frame_count) {
  // PixelFormat_BGR is let through as well; PlaneFromRgb turns it into luminance, so the
  // destination still holds one byte per pixel.
  if (!IsPlaneChannel(channel) && channel != PixelFormat_BGR) {
    ZELK_LOG_ERROR("{}", kChannelMessage);
    return false;
  }
  if (source_type != PixelType_BayerRG8) {
    ZELK_LOG_ERROR("Failed to convert pixeltype from {} to {}", static_cast<std::uint32_t>(source_type),
                   static_cast<std::uint32_t>(PixelType_RGB8));
    return false;
  }
  // The work buffer must hold the RGB of all frames at once, not of one, because frames may be
  // converted at the same time.
  if (!BlockFits(src_bytes, width, height, frame_count, 1, false, __func__, "source") ||
      !BlockFits(rgb_work_bytes, width, height, frame_count, 3, true, __func__, "work buffer") ||
      !BlockFits(dst_bytes, width, height, frame_count, 1, false, __func__, "destination")) {
    return false;
  }
  const std::size_t frame = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const Byte* in = static_cast<const Byte*>(src);
  Byte* work = static_cast<Byte*>(rgb_work);
  Byte* out = static_cast<Byte*>(dst);
#pragma omp parallel for schedule(static) if (frame_count > 1)
  for (int i = 0; i < frame_count; ++i) {
    // Frame i has its own RGB region: with 640 x 480 frames, frame 2 starts at byte 3 * 2 * 307200
    // = 1843200. The region must be filled before PlaneFromRgb reads it back.
    BayerToRgb(in + i * frame, width, height, work + 3 * i * frame);
    PlaneFromRgb(work + 3 * i * frame, frame, channel, out + i * frame);
  }
  return true;
}

bool ConvertDahengFrame(int height, int width, const void* src, std::size_t src_bytes, PixelFormat format, void* dst,
                        std::size_t dst_bytes) {
  // BGR means a real three-byte image here, so dst_bytes must be three times the source length; in
  // ConvertBayerToOneChannel_HikMethod the same value gives a one-byte plane.
  if (format == PixelFormat_BGR) {
    return ConvertPixelType(src, src_bytes, PixelType_BayerRG8, dst, dst_bytes, PixelType_BGR8, width, height);
  }
  return ConvertBayerToOneChannel_Interpolation_BaslerMethod(height, width, format, src, src_bytes, dst, dst_bytes, 1);
}

}  // namespace Zelk
