#pragma once

#include <cstddef>
#include <cstdint>

namespace Zelk::Sim::Hik {

// The layer's own pixel-type conversion, as the vendor's converter stands beside its cameras: Bayer
// RG 8 is reconstructed per 2 × 2 cell (red from the cell's red site, green the mean of its two green
// sites, blue from its blue site), mono is the luminance 0.299 R + 0.587 G + 0.114 B rounded, and a
// gamma other than 1 maps every output byte through 255 · (v / 255)^(1 / gamma).
enum class Layout { Mono8, BayerRG8, RGB8, BGR8 };

std::size_t LayoutBytes(Layout layout);

// Whether the conversion takes the pair: Bayer RG 8 or Mono 8 into Mono 8, RGB 8 or BGR 8.
bool Converts(Layout from, Layout to);

// Converts a pair it takes; false for any other. The caller checks the sizes: src holds width ×
// height pixels of `from`, dst room for as many of `to`.
bool ConvertPixels(const std::uint8_t* src, Layout from, std::uint8_t* dst, Layout to, int width, int height,
                   double gamma);

}  // namespace Zelk::Sim::Hik
