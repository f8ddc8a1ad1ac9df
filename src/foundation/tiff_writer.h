#pragma once

#include <cstdint>

namespace Zelk {

// Writes one little-endian baseline TIFF frame of width × height float32 samples (min-is-black,
// uncompressed, one strip). False when the file cannot be opened or the frame not written.
bool WriteFloatTiff(const char* path, const float* values, std::uint32_t width, std::uint32_t height);

}  // namespace Zelk
