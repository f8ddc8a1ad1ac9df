#pragma once

#include <cstdint>
#include <vector>

namespace Zelk {

// Parameters and results of the HDR exposure search. The caller fills the inputs and keeps the record;
// the analysis fills the working data and the results.
struct FppHdrSetting {
  std::vector<std::int32_t> imageList;  // one entry per image of the stack; only its length is used
  std::int32_t captureExposure = 0;     // exposure the stack was captured with
  std::int32_t captureBrightness = 0;   // projector brightness the stack was captured with
  double responseScale = 0;             // scale of the projected response
  std::int32_t windowRadius = 0;        // half-width of the smoothing window
  double modulationFloor = 0;           // minimum modulation per window pixel
  double contrastThreshold = 0;         // modulation a pixel needs
  std::int32_t maxExposures = 0;
  double brightnessQuantile = 0;  // share of pixels whose saturation limit the brightness respects
  double minCoverage = 0;         // share of the region an exposure must still cover
  std::int32_t exposureMin = 0;
  std::int32_t exposureMax = 0;
  std::int32_t brightnessMin = 0;
  std::int32_t brightnessMax = 0;
  std::int32_t reserved = 0;
  std::int32_t saturation = 0;
  std::int32_t roi[4] = {0, 0, 0, 0};  // x, y, width, height; width or height below 1: the whole image

  std::vector<std::int32_t> windowSums;     // per image, per region pixel
  std::vector<double> model;                // per region pixel: A, B, C
  std::vector<std::int32_t> exposureIndex;  // per region pixel: 1-based chosen exposure covering it, 0 none
  std::int32_t regionWidth = 0;
  std::int32_t regionHeight = 0;
  std::int32_t brightness = 0;
  std::vector<std::int32_t> exposures;  // in the order chosen
};

// From four phase-shifted fringe images followed by a background image (imageList.size() images of
// width x height 8-bit pixels), fits a per-pixel response and chooses a projector brightness and up
// to maxExposures exposure times that together cover the region. The region is clipped to the image.
// Returns false, with an empty exposure list, for a list of fewer than five images; true otherwise.
// A negative size throws std::bad_array_new_length.
bool FPP_AutoSettingHdrExposures(FppHdrSetting& setting, const std::uint8_t* images, int width, int height);

}  // namespace Zelk
