/*
 * Turns an 8-bit Bayer or mono frame into mono, RGB or BGR, pixel by pixel. ConvertPixels refuses
 * pairs it does not take, builds one gamma table per call, finds each pixel's three colours and
 * writes the result through the table. Nothing is kept between calls.
 */
#include "pixel_convert.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Zelk::Sim::Hik {
namespace {

using Lut = std::array<std::uint8_t, 256>;

// Tabulates the curve for all 256 byte values. With a gamma of 2, 64 becomes 255 · sqrt(64 / 255)
// = 127.7, stored as 128.
Lut GammaLut(double gamma) {
  Lut lut{};
  for (int v = 0; v < 256; ++v) {
    const double mapped = gamma == 1.0 ? v : 255.0 * std::pow(v / 255.0, 1.0 / gamma);
    lut[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(std::clamp(std::lround(mapped), 0L, 255L));
  }
  return lut;
}

std::uint8_t Luminance(int r, int g, int b) {
  // The weights add up to 1000 and the 500 rounds to nearest, so the result fits a byte and a grey
  // keeps its value.
  return static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// The red, green and blue of the 2 × 2 cell holding pixel (x, y); a cell cut by the frame's edge
// takes the sites it has.
std::array<int, 3> CellColour(const std::uint8_t* bayer, int width, int height, int x, int y) {
  // Clearing the lowest bit gives the cell's even corner: pixel (5, 2) belongs to the cell at (4,
  // 2).
  const int x0 = x & ~1;
  const int y0 = y & ~1;
  const int x1 = std::min(x0 + 1, width - 1);
  const int y1 = std::min(y0 + 1, height - 1);
  const auto at = [&](int cx, int cy) { return static_cast<int>(bayer[static_cast<std::size_t>(cy) * width + cx]); };
  const int red = at(x0, y0);
  // A cell cut by the edge has no blue site, so red stands in.
  const int blue = (x1 > x0 && y1 > y0) ? at(x1, y1) : red;
  int green = red;
  if (x1 > x0 && y1 > y0) {
    // The added 1 rounds a half up: 10 and 13 give 12.
    green = (at(x1, y0) + at(x0, y1) + 1) / 2;
  } else if (x1 > x0) {
    green = at(x1, y0);
  } else if (y1 > y0) {
    green = at(x0, y1);
  }
  return {red, green, blue};
}

}  // namespace

std::size_t LayoutBytes(Layout layout) { return layout == Layout::RGB8 || layout == Layout::BGR8 ? 3 : 1; }

bool Converts(Layout from, Layout to) {
  return to != Layout::BayerRG8 && (from == Layout::BayerRG8 || from == Layout::Mono8);
}

bool ConvertPixels(const std::uint8_t* src, Layout from, std::uint8_t* dst, Layout to, int width, int height,
                   double gamma) {
  if (!Converts(from, to)) return false;
  const Lut lut = GammaLut(gamma);
  const std::size_t out_bytes = LayoutBytes(to);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * width + x;
      std::array<int, 3> rgb;
      if (from == Layout::Mono8) {
        rgb = {src[i], src[i], src[i]};
      } else {
        rgb = CellColour(src, width, height, x, y);
      }
      std::uint8_t* out = dst + i * out_bytes;
      if (to == Layout::Mono8) {
        // Gamma comes after the luminance, so it acts on the grey value and not on each colour.
        out[0] = lut[Luminance(rgb[0], rgb[1], rgb[2])];
      } else {
        const bool bgr = to == Layout::BGR8;
        out[0] = lut[static_cast<std::size_t>(rgb[bgr ? 2 : 0])];
        out[1] = lut[static_cast<std::size_t>(rgb[1])];
        out[2] = lut[static_cast<std::size_t>(rgb[bgr ? 0 : 2])];
      }
    }
  }
  return true;
}

}  // namespace Zelk::Sim::Hik
