/*
 * Turns a stack of Gray-code images into one code word and one binary value per pixel, and rates
 * how distinctly each pixel's bits were seen. Decoding optionally smooths the images, thresholds
 * them, and in the relative mode also removes small regions from the bit planes before the words
 * are assembled. The rating reuses the images, threshold and settings remembered by the last
 * decode, so it has to follow one. Pixels are handled in parallel, while the region clean-up works
 * on whole planes.
 */
#include "reconstruction/gray_code_decoder.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "reconstruction/box_smooth.h"

namespace Zelk {
namespace {

constexpr std::uint8_t kOn = 255;

// Union-find lookup that halves the path as it walks, pointing each visited label at its
// grandparent. Merges hang the larger root under the smaller one, so a parent is never larger than
// its label and the walk ends.
int FindRoot(std::vector<int>& parent, int label) {
  while (parent[label] != label) {
    parent[label] = parent[parent[label]];
    label = parent[label];
  }
  return label;
}

// Replaces every 4-connected region of `value` smaller than `min_size` pixels by `replacement`.
void ReplaceSmallRegions(std::uint8_t* plane, int width, int height, std::uint8_t value, std::uint8_t replacement,
                         std::size_t min_size) {
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t n = w * static_cast<std::size_t>(height);
  // -1 marks pixels of the other value, which belong to no region.
  std::vector<int> labels(n, -1);
  std::vector<int> parent;
  for (std::size_t r = 0; r < static_cast<std::size_t>(height); ++r) {
    for (std::size_t c = 0; c < w; ++c) {
      const std::size_t i = r * w + c;
      if (plane[i] != value) continue;
      // In row-major order only the left and upper neighbours are labelled already; looking at
      // these two is enough for 4-connectivity.
      const int left = (c > 0 && plane[i - 1] == value) ? labels[i - 1] : -1;
      const int up = (r > 0 && plane[i - w] == value) ? labels[i - w] : -1;
      if (left >= 0 && up >= 0) {
        const int a = FindRoot(parent, left);
        const int b = FindRoot(parent, up);
        // A U-shaped region starts as two labels and is joined here, where its arms meet. If both
        // neighbours share a root, this leaves the root as its own parent.
        parent[std::max(a, b)] = std::min(a, b);
        labels[i] = std::min(a, b);
      } else if (left >= 0 || up >= 0) {
        labels[i] = left >= 0 ? left : up;
      } else {
        labels[i] = static_cast<int>(parent.size());
        parent.push_back(labels[i]);
      }
    }
  }
  std::vector<std::size_t> sizes(parent.size(), 0);
  for (std::size_t i = 0; i < n; ++i)
    if (labels[i] >= 0) {
      // Sizes are counted per root, after all merges; counting during the scan would split a
      // region over its provisional labels.
      labels[i] = FindRoot(parent, labels[i]);
      ++sizes[labels[i]];
    }
  // Pixels change only after all sizes are known, so no replacement can alter a region still being
  // measured.
  for (std::size_t i = 0; i < n; ++i)
    if (labels[i] >= 0 && sizes[labels[i]] < min_size) plane[i] = replacement;
}

// Insertion sort: the lists hold at most 11 margins.
void SortMargins(int* values, int count) {
  for (int i = 1; i < count; ++i) {
    const int v = values[i];
    int j = i;
    for (; j > 0 && values[j - 1] > v; --j) values[j] = values[j - 1];
    values[j] = v;
  }
}

}  // namespace

// Each binary bit is the XOR of all Gray bits at or above it, gathered here by doubling shifts.
// For 110 with 3 bits, 6 ^ 3 = 5 and then 5 ^ 1 = 4. Shifts up to 8 cover words of 16 bits.
std::uint32_t GrayToBinary(std::uint32_t word, int bits) {
  for (int s = 1; s <= 8 && s < bits; s *= 2) word ^= word >> s;
  return word;
}

void GrayCodeDecoder::CleanPlane(std::uint8_t* plane) const {
  // The limit grows with the image: at height 1024 a region of 1023 pixels is flipped and one of
  // 1024 stays. height_ must therefore be set before this runs.
  const std::size_t min_size = static_cast<std::size_t>(height_);
  ReplaceSmallRegions(plane, width_, height_, kOn, 0, min_size);
  // Holes are filled after the specks are gone, so background that specks had cut into pieces is
  // measured as one region.
  ReplaceSmallRegions(plane, width_, height_, 0, kOn, min_size);
}

void GrayCodeDecoder::Decode(const std::uint8_t* images, const int& width, const int& height, const double* threshold,
                             std::uint32_t* gray_code, std::uint32_t* binary_code) {
  // Words of more than 11 bits are not projected, and a word needs at least one bit.
  if (params.num_bits > kMaxGrayBits || params.num_bits < 1) throw std::range_error("num_bit is out of range");
  if (width < 1 || height < 1) return;
  // Smoothing reads this many planes from `images`, so the caller has to supply the larger of the
  // two counts when it is on.
  const int kept = std::max(params.image_count, params.num_bits);
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // The block takes 8 bytes per pixel for two 32-bit words, plus one byte per pixel for each kept
  // image; with 11 images that is 19 * n bytes.
  if (block_.empty() || width != width_ || height != height_ || kept != kept_images_) {
    // The two word arrays come first so that they stay aligned.
    if (!block_.Allocate((static_cast<std::size_t>(kept) + 8) * n)) {
      // Zero sizes make ComputeReliability return early and the next Decode allocate afresh.
      width_ = height_ = kept_images_ = 0;
      throw std::length_error("buffer size too big, malloc failed");
    }
    width_ = width;
    height_ = height;
    kept_images_ = kept;
  }
  std::uint32_t* gray = gray_code ? gray_code : reinterpret_cast<std::uint32_t*>(block_.data());
  std::uint32_t* binary = binary_code ? binary_code : reinterpret_cast<std::uint32_t*>(block_.data()) + n;
  // The settings are copied so that later edits to `params` cannot disagree with the images
  // ComputeReliability looks at.
  active_ = params;

  const int bits = active_.num_bits;
  // Only the pointers are stored: the threshold, and the images unless they are smoothed, must
  // outlive a later ComputeReliability call.
  images_ = images;
  threshold_ = threshold;
  if (active_.smooth_images && active_.smoothing_kind == 0) {
    std::uint8_t* smoothed = block_.data() + 8 * n;
    for (int k = 0; k < kept; ++k)
      BoxSmooth3x3(images + static_cast<std::size_t>(k) * n, width, height, smoothed + static_cast<std::size_t>(k) * n);
    images_ = smoothed;
  }
  const std::uint8_t* src = images_;
  const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(n);

  if (active_.binarize_mode == kBinarizePlain) {
#pragma omp parallel for schedule(static)
    for (std::ptrdiff_t p = 0; p < count; ++p) {
      std::uint32_t word = 0;
      // The first image supplies the highest bit. Values 200, 50, 180 against a threshold of 100
      // give 101, which is 5, and a binary value of 6.
      for (int b = 0; b < bits; ++b)
        if (static_cast<double>(src[static_cast<std::size_t>(b) * n + p]) > threshold[p]) word |= 1u << (bits - 1 - b);
      gray[p] = word;
      binary[p] = GrayToBinary(word, bits);
    }
  } else if (active_.binarize_mode == kBinarizeRelative) {
    planes_.resize(static_cast<std::size_t>(bits) * n);
    std::uint8_t* planes = planes_.data();
    const std::size_t last = static_cast<std::size_t>(bits - 1);
#pragma omp parallel for schedule(static)
    for (std::ptrdiff_t p = 0; p < count; ++p) {
      const bool last_on = static_cast<double>(src[last * n + p]) > threshold[p];
      for (std::size_t b = 0; b < last; ++b) {
        const bool on = static_cast<double>(src[b * n + p]) > threshold[p];
        // A bit is on where it differs from the last one: plain bits 1, 0, 1 are stored as 0, 1,
        // 1. The last plane keeps its own value.
        planes[b * n + p] = on != last_on ? kOn : 0;
      }
      planes[last * n + p] = last_on ? kOn : 0;
    }
#pragma omp parallel for schedule(static)
    // The last plane is left out of the clean-up. The others can run in parallel because each call
    // touches one plane and its own label arrays.
    for (int b = 0; b < bits - 1; ++b) CleanPlane(planes + static_cast<std::size_t>(b) * n);
#pragma omp parallel for schedule(static)
    for (std::ptrdiff_t p = 0; p < count; ++p) {
      std::uint32_t word = 0;
      for (int b = 0; b < bits; ++b)
        if (planes[static_cast<std::size_t>(b) * n + p] != 0) word |= 1u << (bits - 1 - b);
      gray[p] = word;
      binary[p] = GrayToBinary(word, bits);
    }
  }
}

void GrayCodeDecoder::ComputeReliability(double* reliability, const std::uint8_t& min_contrast) const {
  // Without a usable decode the output is left unwritten.
  if (images_ == nullptr || threshold_ == nullptr || width_ < 1 || height_ < 1) return;
  const std::size_t n = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
  const int bits = active_.num_bits;
  const int contrast = min_contrast;
  const std::uint8_t* src = images_;
  const double* threshold = threshold_;
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t p = 0; p < static_cast<std::ptrdiff_t>(n); ++p) {
    // Decode admits at most kMaxGrayBits bits, so neither list can overflow. A value equal to the
    // threshold goes to the below list with margin 0.
    int above[kMaxGrayBits];
    int below[kMaxGrayBits];
    int na = 0;
    int nb = 0;
    const double t = threshold[p];
    for (int b = 0; b < bits; ++b) {
      const double v = src[static_cast<std::size_t>(b) * n + p];
      if (v > t)
        above[na++] = static_cast<int>(v - t);
      else
        below[nb++] = static_cast<int>(t - v);
    }
    SortMargins(above, na);
    SortMargins(below, nb);
    // After sorting, the last entry is the strongest margin. As the contrast is never negative,
    // passing this test also means the divisors below are positive.
    if ((na > 0 && above[na - 1] <= contrast) || (nb > 0 && below[nb - 1] <= contrast)) {
      reliability[p] = 0.0;
      continue;
    }
    // Drop the weakest margin of all; a tie goes to the below side.
    int a0 = 0;
    int b0 = 0;
    // Testing na == 0 first avoids reading above[0] when it was never filled.
    if (nb > 0 && (na == 0 || below[0] <= above[0]))
      b0 = 1;
    else
      a0 = 1;
    double result = 1.0;
    // For values 180, 150, 40, 90 and threshold 100 the margins are 50, 80 above and 10, 60 below.
    // The 10 is dropped, leaving min(50 / 80, 60 / 60) = 0.625. A side whose only margin was
    // dropped has no say.
    if (na > 0 && a0 < na) result = std::min(result, static_cast<double>(above[a0]) / above[na - 1]);
    if (nb > 0 && b0 < nb) result = std::min(result, static_cast<double>(below[b0]) / below[nb - 1]);
    reliability[p] = result;
  }
}

}  // namespace Zelk
