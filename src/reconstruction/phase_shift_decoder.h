#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "reconstruction/work_block.h"

namespace Zelk {

// The phase of a pixel that has none; any phase of 999.0 or more counts as invalid.
constexpr double kInvalidPhase = 1000.0;

// Settings of one N-step phase-shift decode.
struct PhaseShiftParams {
  int steps = 4;                    // images per pattern: 4, 6 or 8
  int exposure_count = 1;           // exposure groups in the stack, 1 to 3
  int group_stride = 20;            // images from one exposure group to the next
  bool compute_residual = false;    // whether the fit residual is computed
  double modulation_threshold = 0;  // a pixel gets a phase only when its modulation is greater
  bool smooth_images = false;       // smooth with a 3 x 3 mean before decoding ...
  int smoothing_kind = 0;           // ... when this is 0
  int spare0 = 0;
  int spare1 = 0;
};

// A run of pixels of one row, for callers that decode a row while its samples are in cache:
// sample k of exposure group g of pixel i is samples[(g * group_images + k) * stride + i].
struct PhaseShiftSpan {
  const std::uint8_t* samples = nullptr;
  std::size_t stride = 0;
  std::size_t group_images = 0;
  int count = 0;
};

// Decodes N-step sinusoidal fringes: for every pixel the wrapped phase in [0, 1), the
// background, the modulation and, on request, the residual of the sinusoidal fit. Sample k of
// a pixel is expected as A + B * cos(2 * pi * (phase + k / N)).
class PhaseShiftDecoder {
 public:
  PhaseShiftDecoder();
  PhaseShiftDecoder(const PhaseShiftDecoder&) = delete;
  PhaseShiftDecoder& operator=(const PhaseShiftDecoder&) = delete;

  // The owner writes these before a decode; each decode works on a copy.
  PhaseShiftParams params;

  // Decodes the stack (exposure group g starts at image g * group_stride). Each output is an
  // array of width * height elements or null, in which case the decoder's own block takes it
  // (the background of a single exposure is then not computed at all).
  // Throws std::range_error for a step count without a kernel or an exposure count outside
  // 1 to 3, std::length_error when the work block cannot be allocated.
  void Decode(const std::uint8_t* images, const int& width, const int& height, double* modulation, double* background,
              double* residual, std::uint8_t* exposure_index, double* phase);

  // Throws what Decode throws for settings it has no decode for.
  static void CheckParams(const PhaseShiftParams& settings);
  // Decodes the span's pixels with `settings` exactly as Decode decodes a pixel, without
  // smoothing (the caller hands in smoothed samples where wanted) and without the background.
  // The residual is written when it is not null. Settings must have passed CheckParams.
  void DecodeSpan(const PhaseShiftParams& settings, const PhaseShiftSpan& span, double* modulation, double* residual,
                  std::uint8_t* exposure_index, double* phase) const;

  int width() const { return width_; }
  int height() const { return height_; }

 private:
  PhaseShiftParams active_;
  int width_ = 0;
  int height_ = 0;
  // The invalid phase, then atan2(y, x) for y, x in -765 ... 765, in tiles.
  std::vector<double> square_table_;
  // The invalid phase, then atan2(sqrt(3) * y, x) for y in -510 ... 510, x in -1020 ... 1020, in tiles.
  std::vector<double> sqrt3_table_;
  WorkBlock block_;
};

}  // namespace Zelk
