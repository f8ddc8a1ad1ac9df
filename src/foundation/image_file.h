#pragma once

#include <cstdint>

namespace Zelk {

enum ImageFileFormat : int { ImageFile_PNG = 0, ImageFile_JPEG = 1, ImageFile_BMP = 2 };

// Writes 8-bit pixels (1 or 3 channels, rows packed) as PNG, baseline JPEG at quality 100 or
// 24-bit BMP. False for null pixels, a file that cannot be created or written, or a failed encoding.
bool SaveImageFile(const char* path, const std::uint8_t* pixels, int width, int height, int channels, int format);

}  // namespace Zelk
