#pragma once

// The per-pixel stages of the stage-wise phase computation, over a stack in either layout:
// sample k of pixel p lies at data[p * pixel_stride + k * image_stride] (interleaved stacks:
// pixel_stride = images per capture, image_stride = 1; planar stacks: 1 and the pixel count).

#include <cstddef>
#include <cstdint>

namespace Zelk {

struct StackView {
  const std::uint8_t* data = nullptr;  // sample 0 of pixel 0 of the first image in use
  std::size_t pixel_stride = 1;
  std::size_t image_stride = 1;
};

struct WrappedPhaseArgs {
  StackView stack;
  std::size_t pixels = 0;
  int steps = 0;                   // at least 1
  int contrast_threshold = 0;      // a pixel whose samples span less has no phase
  double fit_residual_ratio = 0;   // > 0: for 3, 4, 6 and 8 steps, a poor sinusoid fit has no phase
  const double* tables = nullptr;  // the four arctangent tables, wrapped ([0, 1)) ...
  bool signed_tables = false;      // ... or signed ((-0.5, 0.5]), whose negative entries get 1 added
  double* phase = nullptr;         // entry p * phase_stride receives pixel p's phase in [0, 1)
  std::size_t phase_stride = 1;
};

// Wrapped phase of one frequency, 1000.0 where the pixel has none.
void FPP_PhaseShifting(const WrappedPhaseArgs& args);

// Absolute phase of one pixel from its `count` wrapped phases (coarsest first) in periods of the
// last frequency: temporal unwrapping when fringes[0] is 1, else heterodyne beats of two or three
// frequencies (more keep the last wrapped phase). Any invalid wrapped phase gives 1000.0.
double UnwrapPhase(const double* wrapped, int count, const int* fringes);

// The absolute phase, or 1000.0 within 1 % of either end of the last frequency's range.
double CutPhaseBorder(double phase, int last_fringes);

// Per pixel, the mean of images 0 ... count - 1 of the view.
void MeanOfImages(const StackView& images, int count, std::size_t pixels, double* mean);

struct GrayDecodeArgs {
  StackView code_images;  // bits Gray-code images, most significant first
  std::size_t pixels = 0;
  int bits = 0;                               // 1 to 8: the orders must fit the byte planes
  const double* mean = nullptr;               // a bit is 1 where the mean lies below its image
  std::uint8_t* coarse_order = nullptr;       // k1 per pixel
  std::uint8_t* half_period_order = nullptr;  // k2 per pixel
};

void DecodeGrayOrders(const GrayDecodeArgs& args);

struct GrayCombineArgs {
  const double* wrapped = nullptr;  // entry p * wrapped_stride
  std::size_t wrapped_stride = 1;
  const std::uint8_t* coarse_order = nullptr;
  const std::uint8_t* half_period_order = nullptr;
  std::size_t pixels = 0;
  int bits = 0;
  int projector_type = 0;      // 0: 896 columns, margin 21; 1: 1280 columns, margin 40; other: none
  double* absolute = nullptr;  // must not overlap `wrapped`
};

// Absolute phase (wrapped + order - margin) * scale across the projected pattern; 1000.0 for an
// invalid wrapped phase and for a combined phase outside the projected columns.
void CombineGrayPhase(const GrayCombineArgs& args);

}  // namespace Zelk
