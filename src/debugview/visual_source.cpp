/*
 * Turns one frame's labels, window sums and component triples into 8-bit pictures. The converters
 * share a pattern: PixelCount gives n, Fits checks it against the input and output sizes, and one
 * pass writes the pixels. Computed values go through LowByte, which wraps instead of saturating,
 * so a converter that wants a ceiling must apply it first.
 */
#include "debugview/visual_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Zelk::DebugView {
namespace {

// Keeps the value modulo 256: 300 becomes 44 and -1 becomes 255.
std::uint8_t LowByte(std::int32_t value) { return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value)); }

// The common checks: a sensible frame size, enough input values and a large enough output.
bool Fits(std::int64_t n, std::size_t input_values, std::size_t output_size, std::size_t bytes_per_pixel) {
  // Catches PixelCount's -1 before the cast would turn it into a huge count.
  if (n < 0) return false;
  const auto count = static_cast<std::size_t>(n);
  return input_values >= count && output_size >= count * bytes_per_pixel;
}

}  // namespace

std::int32_t TruncToInt32(double value) {
  // Casting NaN or an out-of-range double to an integer is undefined in C++, so these cases are
  // settled before the cast.
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

std::int64_t VisualSource::PixelCount() const {
  if (rows < 0 || cols < 0) return -1;
  // Widened before multiplying: 100000 × 100000 doesn't fit in 32 bits.
  return static_cast<std::int64_t>(rows) * cols;
}

bool VisualSource::LabelsToRgb(std::uint8_t* rgb, std::size_t size) const {
  const std::int64_t n = PixelCount();
  if (!Fits(n, label_map.size(), size, 3)) return false;
  if (n == 0) return true;
  std::memset(rgb, 0, static_cast<std::size_t>(n) * 3);
  for (std::int64_t i = 0; i < n; ++i) {
    // Label 2 at pixel 5 sets byte 5 × 3 + 1 = 16, the green one.
    const std::int32_t label = label_map[i];
    // A pixel has three bytes: labels above 3 have no colour of their own and stay black.
    if (label >= 1 && label <= 3) rgb[i * 3 + (label - 1)] = 255;
  }
  return true;
}

bool VisualSource::WindowMeanToGray(std::uint8_t* gray, std::size_t size, int k) const {
  const std::int64_t n = PixelCount();
  // Checked first so that the divisor k + 1 below is at least 1. Dividing the sums avoids an
  // overflowing product: with n = 100 and k = 1, 150 sums give 75 and are refused.
  if (k < 0 || static_cast<std::size_t>(k) >= labels.size()) return false;
  // Maps 0 to k must all be there: at least (k + 1) × n sums.
  if (!Fits(n, window_sums.size() / (static_cast<std::size_t>(k) + 1), size, 1)) return false;
  // The side 2r + 1 reaches 2^33; past 46341 its square exceeds every 32-bit sum, so the mean is 0.
  const std::uint64_t side = 2 * static_cast<std::uint64_t>(window_radius) + 1;
  // Here 0 marks an area too large to matter, and the loop tests it before dividing. A radius of 1
  // gives 3 × 3 = 9, so a sum of 1000 becomes 111.
  const std::int64_t area = side > 46341 ? 0 : static_cast<std::int64_t>(side * side);
  const std::int32_t* sums = window_sums.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(n);
  for (std::int64_t i = 0; i < n; ++i) gray[i] = area == 0 ? 0 : LowByte(static_cast<std::int32_t>(sums[i] / area));
  return true;
}

bool VisualSource::Component2ToGray(std::uint8_t* gray, std::size_t size) const {
  const std::int64_t n = PixelCount();
  if (!Fits(n, triples.size(), size, 1)) return false;
  for (std::int64_t i = 0; i < n; ++i) gray[i] = LowByte(TruncToInt32(triples[i][2] * scale));
  return true;
}

bool VisualSource::Component0ToGray(std::uint8_t* gray, std::size_t size) const {
  const std::int64_t n = PixelCount();
  if (!Fits(n, triples.size(), size, 1)) return false;
  // Evaluated left to right, so the double factor joins before multiplier and the two integers are
  // never multiplied as 32-bit values.
  const double s = scale * factor * multiplier;
  for (std::int64_t i = 0; i < n; ++i) gray[i] = LowByte(TruncToInt32(triples[i][0] * s));
  return true;
}

bool VisualSource::Component1ToGray(std::uint8_t* gray, std::size_t size) const {
  const std::int64_t n = PixelCount();
  if (!Fits(n, triples.size(), size, 1)) return false;
  const double s = scale * factor * multiplier;
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int32_t v = TruncToInt32(triples[i][1] * s);
    // Only the upper end is held: 300 becomes 255, but -1 still wraps to 255 through LowByte.
    gray[i] = v > 255 ? 255 : LowByte(v);
  }
  return true;
}

bool VisualSource::ComponentBands(std::uint8_t* levels, std::uint8_t* indices, std::uint8_t* products,
                                  std::size_t size) const {
  const std::int64_t n = PixelCount();
  if (band_divisor == 0 || !Fits(n, triples.size(), size, 1)) return false;
  // The cast keeps the fraction: 7 over 2 gives 3.5, not 3.
  const double ratio = static_cast<double>(band_numerator) / band_divisor;
  for (std::int64_t i = 0; i < n; ++i) {
    const auto& t = triples[i];
    const double l = t[0] + t[1];
    const double h = t[2];
    // A zero denominator gives an infinity or NaN, which the saturating truncation bounds.
    std::int32_t m = TruncToInt32((ratio - h) / l);
    // With a triple (1, 1, 0.5), numerator 100 and divisor 10, m = trunc(9.5 / 2) = 4. The level
    // is then trunc(100 / 8.5) = 11, if level_max allows it, and the product 11 × 4 × 1 = 44.
    m = std::max(std::min(m, index_max), index_min);
    const std::int32_t r = std::min(TruncToInt32(band_numerator / (l * m + h)), level_max);
    // Raising m to an index_min of 5 in that example gives trunc(100 / 10.5) = 9, below the
    // divisor, so level and product become 0.
    const std::int32_t level = r < band_divisor ? 0 : r;
    levels[i] = LowByte(level);
    indices[i] = LowByte(m);
    products[i] = LowByte(TruncToInt32(level * (m * t[1])));
  }
  return true;
}

}  // namespace Zelk::DebugView
