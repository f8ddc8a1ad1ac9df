#pragma once

// The block of a ".bin" raw-capture file, one per camera (a Duet file holds the left camera's, then
// the right one's), little-endian:
//
//   0    int32 N: the pattern images + 1 (the last image is the mask)
//   4    int32 rows
//   8    int32 columns
//   12   int32 pixel size in bytes (1 with Mono8, 3 with BGR8)
//   16   int32 ImageType (1 Mono8, 3 BGR8)
//   20   30 doubles: the camera numbers (second calibration text)
//   260  64 doubles: the phase-to-depth model numbers (first calibration text)
//   772  N images of L = rows × columns × pixel size bytes: the masked pattern images, then the mask
//
// Stored files depend on this layout: the writer and both readers use only this file for it.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Zelk {

constexpr std::size_t kEncodedHeaderBytes = 772;
constexpr int kEncodedCameraNumbers = 30;
constexpr int kEncodedModelNumbers = 64;
constexpr int kEncodedHeaderInts = 5;

struct EncodedBlockHeader {
  std::int32_t count = 0;
  std::int32_t rows = 0;
  std::int32_t columns = 0;
  std::int32_t pixel_size = 0;
  std::int32_t type = 0;
  double camera[kEncodedCameraNumbers] = {};
  double model[kEncodedModelNumbers] = {};
};

// A block found in a file's bytes, checked to lie whole within them.
struct EncodedBlock {
  EncodedBlockHeader header;
  std::size_t image_bytes = 0;  // L
  std::size_t block_bytes = 0;  // 772 + N × L
  const std::uint8_t* images = nullptr;
};

// The 772 header bytes of a block.
void WriteEncodedHeader(const EncodedBlockHeader& header, std::uint8_t* out);

// The block that starts `offset` bytes into `size` bytes of `file`. False, with the reason in *why,
// when the header cannot describe a block (a count below 1, rows or columns outside 1 to 99999, a pixel
// size that is not its type's: 1 with Mono8, 3 with BGR8) or the block does not fit the bytes.
bool ReadEncodedBlock(const std::uint8_t* file, std::size_t size, std::size_t offset, EncodedBlock* block,
                      std::string* why);

// Whether at least 4 bytes follow `block` in the file and begin with the block's own count: the
// second block of a Duet file rather than bytes after a Solo file's block.
bool FollowedBySameCount(const std::uint8_t* file, std::size_t size, std::size_t offset, const EncodedBlock& block);

}  // namespace Zelk
