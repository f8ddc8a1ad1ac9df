/*
 * Converts between the bytes of a raw-capture block and its header struct. Numbers pass through
 * byte-wise helpers, so the layout does not depend on the host's byte order. Reading checks the
 * header first and the room for the images last, and only then fills in the sizes and the image
 * pointer, which points into the caller's file bytes and is valid only as long as they are.
 */
#include "api/encoded_block.h"

#include <fmt/format.h>
#include <zelk/types.h>

#include <algorithm>
#include <cstring>

namespace Zelk {
namespace {

constexpr std::size_t kCameraAt = 20;
// The offsets follow from the counts: 20 + 8 × 30 = 260, and 260 + 8 × 64 = 772, which the
// assertion below ties to the header size.
constexpr std::size_t kModelAt = kCameraAt + 8 * kEncodedCameraNumbers;
constexpr std::int32_t kLargestSide = 99999;  // what an Image can be
static_assert(kModelAt + 8 * kEncodedModelNumbers == kEncodedHeaderBytes);

// Lowest byte first: 772, which is 0x0304, becomes 04 03 00 00.
void PutInt(std::int32_t value, std::uint8_t* out) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

void PutDouble(double value, std::uint8_t* out) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::int32_t GetInt(const std::uint8_t* in) {
  std::uint32_t bits = 0;
  // The byte is widened to unsigned before the shift; as a plain int, a byte of 128 or more
  // shifted by 24 would reach the sign bit.
  for (int i = 0; i < 4; ++i) bits |= std::uint32_t{in[i]} << (8 * i);
  return static_cast<std::int32_t>(bits);
}

double GetDouble(const std::uint8_t* in) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= std::uint64_t{in[i]} << (8 * i);
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The pixel size a block of `type` must state; 0 for a type that no block carries.
std::int32_t PixelSizeOf(std::int32_t type) {
  switch (type) {
    case ImageType::Mono8: return 1;
    case ImageType::BGR8: return 3;
    default: return 0;
  }
}

}  // namespace

void WriteEncodedHeader(const EncodedBlockHeader& header, std::uint8_t* out) {
  PutInt(header.count, out);
  PutInt(header.rows, out + 4);
  PutInt(header.columns, out + 8);
  PutInt(header.pixel_size, out + 12);
  PutInt(header.type, out + 16);
  for (int i = 0; i < kEncodedCameraNumbers; ++i) PutDouble(header.camera[i], out + kCameraAt + 8 * i);
  for (int i = 0; i < kEncodedModelNumbers; ++i) PutDouble(header.model[i], out + kModelAt + 8 * i);
}

bool ReadEncodedBlock(const std::uint8_t* file, std::size_t size, std::size_t offset, EncodedBlock* block,
                      std::string* why) {
  // The offset is compared first because size - offset is unsigned and would wrap for an offset
  // past the end.
  if (offset > size || size - offset < kEncodedHeaderBytes) {
    *why = fmt::format("{} bytes at {} cannot hold a block header of {} bytes", size - std::min(offset, size), offset,
                       kEncodedHeaderBytes);
    return false;
  }
  const std::uint8_t* at = file + offset;
  EncodedBlockHeader& header = block->header;
  header.count = GetInt(at);
  header.rows = GetInt(at + 4);
  header.columns = GetInt(at + 8);
  header.pixel_size = GetInt(at + 12);
  header.type = GetInt(at + 16);
  if (header.count < 1) {
    *why = fmt::format("an image count of {}", header.count);
    return false;
  }
  if (header.rows < 1 || header.rows > kLargestSide || header.columns < 1 || header.columns > kLargestSide) {
    *why = fmt::format("images of {} rows and {} columns", header.rows, header.columns);
    return false;
  }
  // The zero test is needed on its own: an unknown type has size 0, so a stated pixel size of 0
  // would match it.
  if (PixelSizeOf(header.type) == 0 || header.pixel_size != PixelSizeOf(header.type)) {
    *why = fmt::format("a pixel size of {} with image type {}", header.pixel_size, header.type);
    return false;
  }
  for (int i = 0; i < kEncodedCameraNumbers; ++i) header.camera[i] = GetDouble(at + kCameraAt + 8 * i);
  for (int i = 0; i < kEncodedModelNumbers; ++i) header.model[i] = GetDouble(at + kModelAt + 8 * i);
  // Rows and columns are below 10^5 and the pixel size at most 3, so L fits; N × L may not.
  const std::uint64_t image_bytes = std::uint64_t(header.rows) * std::uint64_t(header.columns) * header.pixel_size;
  std::uint64_t images_bytes = 0;
  const std::size_t room = size - offset - kEncodedHeaderBytes;
  // At the limits L is about 3 × 10^10 and N about 2 × 10^9, whose product exceeds 64 bits; a
  // wrapped product could pass the comparison with the room left.
  if (__builtin_mul_overflow(image_bytes, std::uint64_t(header.count), &images_bytes) || images_bytes > room) {
    *why = fmt::format("{} images of {} bytes after a header with {} bytes left", header.count, image_bytes, room);
    return false;
  }
  block->image_bytes = static_cast<std::size_t>(image_bytes);
  block->block_bytes = kEncodedHeaderBytes + static_cast<std::size_t>(images_bytes);
  block->images = at + kEncodedHeaderBytes;
  return true;
}

bool FollowedBySameCount(const std::uint8_t* file, std::size_t size, std::size_t offset, const EncodedBlock& block) {
  const std::size_t end = offset + block.block_bytes;
  // Only the count is compared, not a whole second header. A file that ends with the block gives
  // false.
  return size >= end && size - end >= 4 && GetInt(file + end) == block.header.count;
}

}  // namespace Zelk
