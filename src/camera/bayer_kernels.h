#pragma once

#include <cstdint>

namespace Zelk {

// Single-frame kernels over tightly packed Bayer RG 8 frames (even rows red-green, odd rows
// green-blue). Callers check sizes; each kernel reads width × height bytes and writes its output
// size, nothing else.

// Bilinear colour reconstruction. At a red or blue site the own colour is the raw value, green the
// mean of the horizontal and the vertical neighbour means, and the opposite colour the mean of the
// two vertical means left and right; at a green site the colour of the row is the horizontal mean
// and the other the vertical mean. Every mean is (a + b + 1) >> 1. Neighbours across the frame's
// edge are mirrored (index -1 is 1, index n is n - 2), which keeps the mosaic's colours in place.
void BayerToBgr(const std::uint8_t* bayer, int width, int height, std::uint8_t* bgr);
void BayerToRgb(const std::uint8_t* bayer, int width, int height, std::uint8_t* rgb);

// Luminance for white light: the 3 × 3 binomial mean of the mosaic, which weighs the red, green and
// blue around every site 1 : 2 : 1. The row pass (a + 2b + c + 2) >> 2 runs first, then the same
// down the columns; edges mirrored as above.
void BayerToMono(const std::uint8_t* bayer, int width, int height, std::uint8_t* mono);

// One colour plane filled in place in a copy of the raw frame, by integer means (a + b) >> 1 of two
// neighbours; pixels no rule names keep their raw value.
// Green: odd rows, odd x in 1 .. w - 2, and even rows, even x in 2 .. w - 2, from left and right.
void FillGreenFromBayer(int rows, int width, std::uint8_t* frame);
// Red: even rows, odd x in 1 .. w - 2, from left and right; then odd rows y in 1 .. h - 2, every
// column, from the rows above and below.
void FillRedFromBayer(int rows, int width, std::uint8_t* frame);
// Blue: odd rows, even x in 2 .. w - 2, from left and right; then even rows y in 2 .. h - 2, every
// column, from the rows above and below.
void FillBlueFromBayer(int rows, int width, std::uint8_t* frame);

}  // namespace Zelk
