#pragma once

// Fusion of pattern stacks captured at several exposures into one stack, and the per-pixel
// maximum of repeated frames.
//
// Exposure stack: all images of exposure 0, then of exposure 1 ...; inside one exposure the
// images of frequency 0 (its phase steps), then frequency 1 ... (after 7 Gray-code images for
// Gray code plus phase shift). Every image is width * height bytes. The output is one
// exposure's worth of images in the same order. Each call returns 0, or -2 for a null stack,
// an empty size, 0 or more than 5 exposures, a step count below 1 or a pattern longer than
// the images per exposure.

#include <cstdint>

namespace Zelk {

constexpr int kMaxFusedExposures = 5;
constexpr int kGrayCodeImages = 7;

struct HdrImagesParams {
  const std::uint8_t* source = nullptr;
  std::uint8_t* output = nullptr;
  int num_frequencies = 1;
  const int* steps = nullptr;  // phase steps of each frequency
  double threshold = 0;        // modulation below which a pixel gets no fringe (0 in every image)
  bool gray_code = false;      // 7 Gray-code images, then one frequency
  int width = 0;
  int height = 0;
  int num_exposures = 1;
  int images_per_exposure = 0;
};

// GCPS_GenerateHDR (one frequency) for a Gray-code stack, else FPP_GenerateHDR.
std::int32_t GenerateHdrImages(const HdrImagesParams& params);

// Per frequency and pixel, the samples of the exposure with the strongest unsaturated fringe.
std::int32_t FPP_GenerateHDR(const std::uint8_t* source, std::uint8_t* output, const int* steps, int width, int height,
                             int images_per_exposure, int num_exposures, int num_frequencies,
                             double modulation_threshold);

// The same choice from the phase images after the Gray code; the pixel's whole exposure (Gray
// code included) is copied.
std::int32_t GCPS_GenerateHDR(const std::uint8_t* source, std::uint8_t* output, const int* steps, int width, int height,
                              int images_per_exposure, int num_exposures, int num_frequencies,
                              double modulation_threshold);

// output[p] = the largest frames[f][p] over frame_count frames of rows * columns bytes, stored
// one after the other.
std::int32_t MaxFuseFrames(int rows, int columns, const std::uint8_t* frames, std::uint8_t* output, int frame_count);

}  // namespace Zelk
