#pragma once

#include <cstddef>

#include "reconstruction/phase_analyser.h"
#include "reconstruction/phase_shift_decoder.h"
#include "reconstruction/work_block.h"

namespace Zelk {

constexpr int kMaxFrequencies = 5;
// Pixels of a row decoded together; the spans handed to a SpanDone hold at most this many.
constexpr int kAnalyserSpan = 256;

struct SinusoidalAnalyserParams : AnalyserParams {
  int num_frequencies = 4;                              // 1 to 5
  int fringes[kMaxFrequencies] = {1, 4, 20, 100, 160};  // fringe periods across the pattern
  int steps[kMaxFrequencies] = {4, 4, 4, 8, 8};         // phase-shift images per frequency
  double quality_threshold = 0.6;                       // trusted pixels have a greater quality
  double border_fraction = 0.01;                        // phases this close to either end of the range are not trusted
  int exposure_count = 1;
  int exposure_weights[3] = {3, 6, 9};  // relative exposure of each group
  double modulation_threshold = 0;
  int images_per_group = -1;  // 0 or less: the sum of the steps
  bool smooth_images = false;
  int smoothing_kind = 0;
  int spare0 = 0;
  int spare1 = 0;
  bool spare_flag = false;
};

// Several sinusoidal frequencies, unwrapped temporally from the single-fringe one; the
// absolute phase is in periods of the last frequency.
class SinusoidalFringeAnalyser : public PhaseAnalyserBase {
 public:
  SinusoidalFringeAnalyser() = default;
  ~SinusoidalFringeAnalyser() override = default;

  // Written by the owner before Decode.
  SinusoidalAnalyserParams params;

  // Throws std::invalid_argument "phase_shift_step not handled!!!" when several frequencies
  // do not start with a single fringe, std::range_error for a frequency count outside 1 to 5,
  // and whatever the phase decoder throws.
  void Decode(const std::uint8_t* images, const int& width, const int& height) override;
  // Called by the decoding team for every finished row, while the row's outputs are still in
  // cache; rows are split statically among the threads.
  using RowDone = void (*)(int row, void* user_data);
  // Decode, handing each finished row to `row_done` (may be null).
  void DecodeRows(const std::uint8_t* images, int width, int height, RowDone row_done, void* user_data);
  // Called by the decoding team for every finished span of `count` pixels of a row from column
  // `start`, while the span's outputs are still in the first-level cache; `absolute` is the
  // span's start in the phase map (kInvalidPhase where the pixel is not trusted). Rows are split
  // statically among the threads, and the spans of a row are handed over in order, by one
  // thread, starting at column 0.
  using SpanDone = void (*)(int row, int start, int count, const double* absolute, void* user_data);
  // Decode, handing each finished span to `span_done`.
  void DecodeSpans(const std::uint8_t* images, int width, int height, SpanDone span_done, void* user_data);
  // From the next decode on, the absolute phase goes to `plane` (width * height doubles, kept
  // alive by the caller while the phase map is read) instead of the analyser's own block; null
  // goes back to the block. Leaving a plane that holds the current phase map leaves no phase map.
  void SetPhaseOutput(double* plane);
  const SinusoidalAnalyserParams* GetParams() const override { return &active_; }
  int GetKind() const override { return kKindSinusoidal; }
  double* GetQualityMap() override { return quality_; }
  double* GetPhaseMap() override { return absolute_; }
  std::uint8_t* GetMask() override { return mask_; }
  double* GetMaskedPhaseMap() override;

  PhaseShiftDecoder& phase_decoder() { return decoder_; }

 private:
  // Checks the settings, lays the block out and decodes every row with the team.
  void DecodeAll(const std::uint8_t* images, int width, int height, RowDone row_done, SpanDone span_done,
                 void* user_data);
  // Decodes, unwraps and judges one row, span after span, in the scratch of `thread`, handing
  // each span to `span_done` when there is one.
  void DecodeRow(int row, int thread, SpanDone span_done, void* user_data);

  SinusoidalAnalyserParams active_;
  PhaseShiftDecoder decoder_;
  WorkBlock block_;
  int width_ = 0;
  int height_ = 0;
  int block_frequencies_ = 0;
  int block_steps_ = 0;
  std::size_t n_ = 0;
  const std::uint8_t* images_ = nullptr;
  // Regions of the block: the outputs, then each thread's scratch.
  double* absolute_ = nullptr;
  double* quality_ = nullptr;
  std::uint8_t* mask_ = nullptr;
  double* phase_output_ = nullptr;  // the caller's plane for the absolute phase, if any
  unsigned char* scratch_ = nullptr;
  std::size_t scratch_bytes_ = 0;   // of one thread
  std::size_t smoothed_bytes_ = 0;  // of one smoothed row of every image
  bool smooth_ = false;             // the decode smooths the images of each row first
  int total_steps_ = 0;
};

}  // namespace Zelk
