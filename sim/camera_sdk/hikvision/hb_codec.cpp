/*
 * Compresses a frame into runs and literals and restores it. EncodeHb writes the header and then
 * walks the pixels once, choosing at each position between a repeated byte and a stretch copied as
 * it is. DecodeHb settles the header against the caller's buffer before it writes a pixel, then
 * holds each control byte against what is left of the input and of the frame. HbLargestSize bounds
 * the encoder's output for sizing buffers.
 */
#include "hb_codec.h"

#include <cstring>

namespace Zelk::Sim::Hik {
namespace {

constexpr std::uint8_t kMagic[4] = {'Z', 'H', 'B', '1'};
// Both limits come from the one control byte: 255 - 126 = 129 for a run, 127 + 1 = 128 for a
// literal.
constexpr std::size_t kLongestRun = 129;
constexpr std::size_t kLongestLiteral = 128;
// A run of two would cost what it saves and split the literal around it, so a frame without longer
// runs would grow by a third; from three bytes on a run saves, and no frame grows by more than one
// control byte per literal of 128.
constexpr std::size_t kShortestRun = 3;

// Looks at exactly kShortestRun bytes, so a literal ends only where the encoder will really take a
// run. The bound on i + 2 leaves a pair at the very end of the frame in the literal.
bool RunStartsAt(const std::uint8_t* pixels, std::size_t size, std::size_t i) {
  return i + 2 < size && pixels[i] == pixels[i + 1] && pixels[i] == pixels[i + 2];
}

void PutLittle(std::vector<std::uint8_t>* out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t GetLittle(const std::uint8_t* in, int bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint32_t>(in[i]) << (8 * i);
  return value;
}

}  // namespace

std::size_t HbLargestSize(std::size_t pixels) {
  // The division rounds up: 300 pixels without runs need 3 control bytes, so 12 + 300 + 3 = 315.
  return kHbHeaderSize + pixels + (pixels + kLongestLiteral - 1) / kLongestLiteral;
}

std::vector<std::uint8_t> EncodeHb(const std::uint8_t* pixels, int width, int height) {
  const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<std::uint8_t> out(kMagic, kMagic + 4);
  // Width and height must each fit 16 bits, because DecodeHb refuses a header whose product
  // differs from the stored size.
  PutLittle(&out, static_cast<std::uint32_t>(width), 2);
  PutLittle(&out, static_cast<std::uint32_t>(height), 2);
  PutLittle(&out, static_cast<std::uint32_t>(size), 4);
  std::size_t i = 0;
  while (i < size) {
    // The pixels 7 7 7 7 5 6 become 130 7 (a run of 4, 4 + 126) and then 1 5 6 (a literal of 2, 2
    // - 1).
    std::size_t run = 1;
    while (i + run < size && run < kLongestRun && pixels[i + run] == pixels[i]) ++run;
    if (run >= kShortestRun) {
      out.push_back(static_cast<std::uint8_t>(run + 126));
      out.push_back(pixels[i]);
      i += run;
      continue;
    }
    // Bytes as they are, up to the next three equal bytes.
    std::size_t literal = 1;
    while (i + literal < size && literal < kLongestLiteral && !RunStartsAt(pixels, size, i + literal)) ++literal;
    out.push_back(static_cast<std::uint8_t>(literal - 1));
    out.insert(out.end(), pixels + i, pixels + i + literal);
    i += literal;
  }
  return out;
}

bool DecodeHb(const std::uint8_t* data, std::size_t size, std::uint8_t* out, std::size_t capacity, int* width,
              int* height, std::size_t* written) {
  if (data == nullptr || size < kHbHeaderSize || std::memcmp(data, kMagic, 4) != 0) return false;
  const std::uint32_t w = GetLittle(data + 4, 2);
  const std::uint32_t h = GetLittle(data + 6, 2);
  const std::size_t expected = GetLittle(data + 8, 4);
  // A null output is accepted only for an empty frame, where nothing is written.
  if (expected != static_cast<std::size_t>(w) * h || expected > capacity || (expected > 0 && out == nullptr)) {
    return false;
  }
  std::size_t at = kHbHeaderSize;
  std::size_t filled = 0;
  while (at < size) {
    const std::uint8_t control = data[at++];
    if (control < 128) {
      const std::size_t literal = control + 1u;
      // Comparing with the remainders avoids a sum that could overflow; neither remainder goes
      // below zero, as both positions advance only after this check.
      if (literal > size - at || literal > expected - filled) return false;
      std::memcpy(out + filled, data + at, literal);
      at += literal;
      filled += literal;
    } else {
      const std::size_t run = control - 126u;
      // A run's control byte may be the last byte of the input, with no value after it to repeat.
      if (at >= size || run > expected - filled) return false;
      std::memset(out + filled, data[at++], run);
      filled += run;
    }
  }
  // Input that ends early is refused here. The three results are set only on success, though `out`
  // may already hold part of the frame.
  if (filled != expected) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  *written = filled;
  return true;
}

}  // namespace Zelk::Sim::Hik
