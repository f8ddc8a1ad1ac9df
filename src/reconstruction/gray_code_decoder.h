#pragma once

#include <cstdint>
#include <vector>

#include "reconstruction/work_block.h"

namespace Zelk {

constexpr int kMaxGrayBits = 11;

// Settings of one Gray-code decode.
struct GrayCodeParams {
  int binarize_mode = 1;  // 1 plain thresholding; 2 relative to the last bit, with region clean-up
  int num_bits = 0;       // Gray-code images, 1 to 11
  int image_count = 0;    // images kept for smoothing (at least num_bits are)
  bool smooth_images = false;
  int smoothing_kind = 0;  // 0: 3 x 3 mean
};

// The binary value of a Gray code word of `bits` bits.
std::uint32_t GrayToBinary(std::uint32_t word, int bits);

// Decodes a binary Gray-code sequence (most significant bit first) against a per-pixel
// threshold into code words and their binary values.
class GrayCodeDecoder {
 public:
  GrayCodeDecoder() = default;
  GrayCodeDecoder(const GrayCodeDecoder&) = delete;
  GrayCodeDecoder& operator=(const GrayCodeDecoder&) = delete;

  GrayCodeParams params;

  // Outputs are width * height words each, or null for the decoder's own block. The image and
  // threshold pointers are kept for ComputeReliability. Throws std::range_error for a bit
  // count outside 1 to 11, std::length_error when the work block cannot be allocated.
  void Decode(const std::uint8_t* images, const int& width, const int& height, const double* threshold,
              std::uint32_t* gray_code, std::uint32_t* binary_code);

  // Per pixel, how clearly the bits of the last decode cleared the threshold: 0 when one side
  // never exceeds `min_contrast`, else the smaller ratio of weakest to strongest margin per side
  // once the single weakest margin is dropped.
  void ComputeReliability(double* reliability, const std::uint8_t& min_contrast) const;

 private:
  void CleanPlane(std::uint8_t* plane) const;

  GrayCodeParams active_;
  int width_ = 0;
  int height_ = 0;
  int kept_images_ = 0;
  const std::uint8_t* images_ = nullptr;
  const double* threshold_ = nullptr;
  WorkBlock block_;
  std::vector<std::uint8_t> planes_;  // bit planes of the region clean-up
};

}  // namespace Zelk
