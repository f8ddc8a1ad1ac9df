#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zelk::DebugView {

// One frame's per-pixel data, turned into 8-bit pictures for the debug widgets. The converters
// only read it and write into the caller's buffer, one pass, no allocation. Each returns false and
// writes nothing when the frame size is negative, an input holds fewer values than the frame
// needs or the output is smaller than the picture.
struct VisualSource {
  std::vector<std::int32_t> labels;  // labels in use; its length K is the number of window maps
  std::int32_t scale = 0;
  std::int32_t multiplier = 0;
  double factor = 0.0;
  std::uint32_t window_radius = 0;             // r: the window behind the sums has (2r + 1)² pixels
  std::int32_t band_divisor = 0;               // b: also the smallest level kept
  std::int32_t level_max = 0;                  // d
  std::int32_t index_min = 0;                  // e
  std::int32_t index_max = 0;                  // f
  std::int32_t band_numerator = 0;             // g
  std::vector<std::int32_t> window_sums;       // K maps of rows × cols, one after the other
  std::vector<std::array<double, 3>> triples;  // (c0, c1, c2) per pixel, row-major
  std::vector<std::int32_t> label_map;         // label per pixel, 0 for none
  std::int32_t rows = 0;
  std::int32_t cols = 0;

  std::vector<std::int32_t>* GetWindowSums() { return &window_sums; }

  // Labels 1, 2 and 3 become pure red, green and blue; every other label stays black.
  bool LabelsToRgb(std::uint8_t* rgb, std::size_t size) const;
  // The window mean of map k; k outside 0..K-1 writes nothing.
  bool WindowMeanToGray(std::uint8_t* gray, std::size_t size, int k) const;
  bool Component2ToGray(std::uint8_t* gray, std::size_t size) const;
  bool Component0ToGray(std::uint8_t* gray, std::size_t size) const;
  bool Component1ToGray(std::uint8_t* gray, std::size_t size) const;
  // Refused when band_divisor is 0, which leaves the band index without meaning.
  bool ComponentBands(std::uint8_t* levels, std::uint8_t* indices, std::uint8_t* products, std::size_t size) const;

  // rows × cols, or -1 when either is negative.
  std::int64_t PixelCount() const;
};

// Float to 32-bit integer towards zero, saturating: NaN gives 0, values beyond the range (and the
// infinities) give the nearest end of it.
std::int32_t TruncToInt32(double value);

}  // namespace Zelk::DebugView
