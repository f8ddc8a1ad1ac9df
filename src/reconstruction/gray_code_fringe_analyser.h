#pragma once

#include <cstddef>

#include "reconstruction/gray_code_decoder.h"
#include "reconstruction/phase_analyser.h"
#include "reconstruction/phase_shift_decoder.h"
#include "reconstruction/work_block.h"

namespace Zelk {

struct GrayCodeAnalyserParams : AnalyserParams {
  double fringe_margin = 0.01;  // fraction cut from each end of the phase range
  double quality_threshold = 0.6;
  double modulation_threshold = 0;
  int steps = 8;     // phase-shift images of the one frequency
  int fringes = 64;  // fringe count of the phase-shift pattern (carried, not used)
  int gray_bits = 7;
  int exposure_count = 1;
  int images_per_group = 0;  // 0 or less: gray_bits + steps
  bool smooth_images = false;
  int smoothing_kind = 0;
  int kind = kKindGrayCode;  // or kKindGrayCodeFitOnly
};

// One sinusoidal frequency whose fringe order comes from a Gray code. Stack: gray_bits
// Gray-code images (most significant first), then the phase-shift images; further exposure
// groups follow at images_per_group.
class GrayCodeAndSinusoidalFringeAnalyser : public PhaseAnalyserBase {
 public:
  GrayCodeAndSinusoidalFringeAnalyser() = default;
  ~GrayCodeAndSinusoidalFringeAnalyser() override = default;

  GrayCodeAnalyserParams params;

  void Decode(const std::uint8_t* images, const int& width, const int& height) override;
  const GrayCodeAnalyserParams* GetParams() const override { return &active_; }
  int GetKind() const override { return params.kind; }
  double* GetQualityMap() override { return quality_; }
  double* GetPhaseMap() override { return absolute_; }
  std::uint8_t* GetMask() override { return mask_; }
  double* GetMaskedPhaseMap() override;

  PhaseShiftDecoder& phase_decoder() { return phase_decoder_; }
  GrayCodeDecoder& gray_decoder() { return gray_decoder_; }

 private:
  GrayCodeAnalyserParams active_;
  PhaseShiftDecoder phase_decoder_;
  GrayCodeDecoder gray_decoder_;
  WorkBlock block_;
  int width_ = 0;
  int height_ = 0;
  int block_steps_ = 0;
  int block_bits_ = 0;
  std::size_t n_ = 0;
  const std::uint8_t* images_ = nullptr;
  double* wrapped_ = nullptr;
  double* absolute_ = nullptr;
  double* modulation_ = nullptr;
  double* background_ = nullptr;
  double* residual_ = nullptr;
  double* quality_ = nullptr;
  double* reliability_ = nullptr;
  double* fit_quality_ = nullptr;
  std::uint32_t* gray_ = nullptr;
  std::uint32_t* binary_ = nullptr;
  std::uint8_t* mask_ = nullptr;
  std::uint8_t* exposure_index_ = nullptr;
  std::uint8_t* gathered_ = nullptr;
};

}  // namespace Zelk
