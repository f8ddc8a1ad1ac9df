#pragma once

#include <cstdint>
#include <vector>

#include "reconstruction/work_block.h"

namespace Zelk {

constexpr int kMaxGrayBits = 11;

// How GrayCodeParams::binarize_mode turns the images into bits: each against the threshold, or
// each relative to the last bit, with a clean-up of small regions.
constexpr int kBinarizePlain = 1;
constexpr int kBinarizeRelative = 2;

// Settings of one Gray-code decode.
struct GrayCodeParams {
  int binarize_mode = kBinarizePlain;
  int num_bits = 0;       // Gray-code images, 1 to 11
  int image_count = 0;    // images kept for smoothing (at least num_bits are)
  bool smooth_images = false;
  int smoothing_kind = 0;  // 0: 3 x 3 mean
};

// The binary value of a Gray code word of `bits` bits.
std::uint32_t GrayToBinary(std::uint32_t word, int bits);

// Fringe order of a wrapped phase phi in [0, 1) from the coarse order k1 (the Gray word without
// its last bit) and the half-period order k2 ((binary value + 1) / 2). Near the ends of a period
// the phase-shift pattern and the code switch at different places, so the order comes from k2
// there and from k1 inside.
inline long long OrderFromCodes(double phi, long long k1, long long k2) {
  return phi <= 0.25 ? k2 : (phi < 0.75 ? k1 : k2 - 1);
}

// k1 of a `bits`-bit Gray word.
inline long long CoarseOrder(std::uint32_t gray_word, int bits) { return GrayToBinary(gray_word >> 1, bits - 1); }
// k2 of a binary code value.
inline long long HalfPeriodOrder(std::uint32_t binary_code) { return (static_cast<long long>(binary_code) + 1) >> 1; }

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
