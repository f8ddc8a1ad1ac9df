#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zelk::Sim::Hik {

// The HB transfer compression of the simulated GigE cameras: a header, then the frame's bytes as
// runs (a control byte c below 128 is followed by c + 1 bytes as they are; c from 128 repeats the
// next byte c − 126 times; the encoder repeats from three bytes on). The header is
//   bytes 0-3   "ZHB1"
//   bytes 4-5   width, little-endian
//   bytes 6-7   height, little-endian
//   bytes 8-11  bytes of the decoded frame (width × height), little-endian
// so a compressed frame's length never equals its pixel count.
constexpr std::size_t kHbHeaderSize = 12;

// The longest text EncodeHb makes of a frame of `pixels` bytes: a frame without runs of three is sent
// as literals of up to 128 bytes, one control byte each, after the header.
std::size_t HbLargestSize(std::size_t pixels);

std::vector<std::uint8_t> EncodeHb(const std::uint8_t* pixels, int width, int height);

// Decodes into `out` (room for `capacity` bytes); false for a text that is not HB, whose runs do not
// add up to its frame, or whose frame does not fit. Width and height come from the header.
bool DecodeHb(const std::uint8_t* data, std::size_t size, std::uint8_t* out, std::size_t capacity, int* width,
              int* height, std::size_t* written);

}  // namespace Zelk::Sim::Hik
