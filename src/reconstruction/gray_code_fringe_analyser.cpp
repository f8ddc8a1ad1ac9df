/*
 * Combines a phase-shift decode with a Gray-code decode into an absolute phase, a quality and a
 * mask per pixel. The phase decode has to come first: its background map becomes the threshold for
 * the Gray-code bits, and its exposure choice selects the images those bits are read from. A final
 * pass joins the wrapped phase with the fringe order, rescales it for the margin and keeps only
 * pixels of sufficient quality. All maps are slices of one work block, reused while size, step
 * count and bit count stay the same.
 */
#include "reconstruction/gray_code_fringe_analyser.h"

#include <algorithm>
#include <stdexcept>

namespace Zelk {

void GrayCodeAndSinusoidalFringeAnalyser::Decode(const std::uint8_t* images, const int& width, const int& height) {
  const int bits = params.gray_bits;
  if (bits < 1 || bits > kMaxGrayBits) throw std::range_error("num_bit is out of range");
  if (params.exposure_count < 1 || params.exposure_count > 3) throw std::range_error("exposure count out of range");
  active_ = params;
  images_ = images;
  if (width < 1 || height < 1) return;

  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (block_.empty() || width != width_ || height != height_ || active_.steps != block_steps_ || bits != block_bits_) {
    // Per pixel: eight doubles (64 bytes), two 32-bit words (8), mask and exposure index (2),
    // which makes 74, plus one byte for each gathered Gray-code image. A new map needs both this
    // sum and the layout below changed.
    if (!block_.Allocate((static_cast<std::size_t>(bits) + 74) * n)) {
      width_ = height_ = block_steps_ = block_bits_ = 0;
      // With the pointer cleared, GetMaskedPhaseMap returns null after a failed allocation.
      absolute_ = quality_ = nullptr;
      mask_ = nullptr;
      throw std::length_error("buffer size too big, malloc failed");
    }
    width_ = width;
    height_ = height;
    block_steps_ = active_.steps;
    block_bits_ = bits;
  }
  n_ = n;
  // Slices go from the widest type to the narrowest, which keeps the doubles and the words
  // aligned.
  double* d = reinterpret_cast<double*>(block_.data());
  wrapped_ = d;
  absolute_ = d + n;
  modulation_ = d + 2 * n;
  background_ = d + 3 * n;
  residual_ = d + 4 * n;
  quality_ = d + 5 * n;
  reliability_ = d + 6 * n;
  fit_quality_ = d + 7 * n;
  gray_ = reinterpret_cast<std::uint32_t*>(d + 8 * n);
  binary_ = gray_ + n;
  mask_ = reinterpret_cast<std::uint8_t*>(binary_ + n);
  exposure_index_ = mask_ + n;
  gathered_ = exposure_index_ + n;

  // A group is one exposure's run of images, Gray code first. With 7 Gray-code and 4 phase images
  // it is 11, so exposure 2 starts at image 22 and its phase images at 29.
  const std::size_t group = static_cast<std::size_t>(active_.images_per_group >= 1 ? active_.images_per_group
                                                                                   : active_.gray_bits + active_.steps);
  PhaseShiftParams& pp = phase_decoder_.params;
  pp.compute_residual = true;
  pp.exposure_count = active_.exposure_count;
  pp.steps = active_.steps;
  pp.smooth_images = active_.smooth_images;
  pp.smoothing_kind = active_.smoothing_kind;
  pp.modulation_threshold = active_.modulation_threshold;
  pp.group_stride = static_cast<int>(group);
  phase_decoder_.Decode(images + static_cast<std::size_t>(bits) * n, width, height, modulation_, background_, residual_,
                        exposure_index_, wrapped_);

  GrayCodeParams& gp = gray_decoder_.params;
  gp.num_bits = bits;
  gp.image_count = bits;
  gp.smooth_images = active_.smooth_images;
  gp.smoothing_kind = active_.smoothing_kind;
  const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(n);
  const std::uint8_t* gray_images = images;
  if (active_.exposure_count > 1) {
    // The Gray-code bits of each pixel come from the exposure its phase was taken from.
#pragma omp parallel for schedule(static)
    for (std::ptrdiff_t p = 0; p < count; ++p) {
      const std::size_t first = static_cast<std::size_t>(exposure_index_[p]) * group;
      for (int b = 0; b < bits; ++b) gathered_[b * n + p] = images[(first + b) * n + p];
    }
    // The gathered planes hold just `bits` images in Gray-code order, so the decoder reads them
    // like a single exposure.
    gray_images = gathered_;
  }
  gray_decoder_.Decode(gray_images, width, height, background_, gray_, binary_);

  const int kind = active_.kind;
  // Only this kind reads reliability_ in the pass below; for others the slice is not filled.
  if (kind == kKindGrayCode) gray_decoder_.ComputeReliability(reliability_, 0);

  const double margin = active_.fringe_margin;
  const int half_bits = bits - 1;
  const long long max_order = 1LL << half_bits;
  // The margin is cut from both ends and the rest stretched. With 7 bits and a margin of 0.05,
  // offset is 64 * 0.05 = 3.2 and scale 0.9, so 3.2 maps to 0 and 60.8 to 64. The margin must stay
  // below 0.5, since scale is a divisor.
  const double offset = static_cast<double>(max_order) * margin;
  const double scale = 1.0 - 2.0 * margin;
  const double upper = ((1.0 - margin) * (1 << bits) - margin * (1 << bits)) / scale;
  // The half-period order of the word with all bits on: for 7 bits its binary value is 85, which
  // gives (85 + 1) / 2 = 43.
  const double half_index = static_cast<double>((GrayToBinary((1u << bits) - 1u, bits) + 1u) >> 1);
  const double modulation_threshold = active_.modulation_threshold;
  const double quality_threshold = active_.quality_threshold;
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t p = 0; p < count; ++p) {
    const double phi = wrapped_[p];
    double unscaled = kInvalidPhase;
    double phase = kInvalidPhase;
    if (phi != kInvalidPhase) {
      // Example with 3 bits: Gray word 110 has k1 = 2, binary value 4 and k2 = 2. A phi of 0.9
      // takes k2 - 1 = 1 and yields 1.9, where k1 would have jumped a full period to 2.9.
      const long long order = OrderFromCodes(phi, CoarseOrder(gray_[p], bits), HalfPeriodOrder(binary_[p]));
      // Order -1 arises when phi is at least 0.75 and the binary value is 0; such a pixel stays
      // invalid.
      if (order >= 0 && order <= max_order) {
        unscaled = phi + static_cast<double>(order);
        phase = (unscaled - offset) / scale;
      }
    }
    const double modulation = modulation_[p];
    const double residual = residual_[p];
    // A residual of 2 on a modulation of 8 gives 0.75. The comparison also keeps 0 / 0 from being
    // evaluated.
    const double fit = residual < modulation ? 1.0 - residual / modulation : 0.0;
    fit_quality_[p] = fit;
    double quality = 0.0;
    if (modulation > modulation_threshold && phase != kInvalidPhase) {
      if (kind == kKindGrayCode) {
        const double reliability = reliability_[p];
        const bool at_half = unscaled >= half_index - 0.5 && unscaled <= half_index + 1.0;
        // Quality is normally the weaker of the two ratings. Around the order of the all-on word a
        // reliability of exactly 0 is overruled and the fit alone decides.
        quality = reliability == 0.0 && at_half ? fit : std::min(fit, reliability);
      } else {
        quality = fit;
      }
    }
    quality_[p] = quality;
    // A pixel without a valid phase still has quality 0 here. Phases below 0, which lie in the
    // cut-off margin, are dropped too.
    const bool trusted = quality > quality_threshold && phase >= 0.0 && phase <= upper;
    mask_[p] = trusted ? 1 : 0;
    absolute_[p] = trusted ? phase : kInvalidPhase;
  }
}

double* GrayCodeAndSinusoidalFringeAnalyser::GetMaskedPhaseMap() {
  const std::uint8_t* mask = GetMask();
  // The mask is applied to absolute_ itself, not to a copy. The returned pointer refers to the
  // work block, so a later Decode overwrites or replaces what it shows.
  if (absolute_ != nullptr && mask != nullptr) MaskPhaseMap(absolute_, mask, n_);
  return absolute_;
}

}  // namespace Zelk
