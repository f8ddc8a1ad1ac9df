#pragma once

#include <string>

namespace Zelk::DebugView {

// Pixel layouts of uploaded pictures, numbered as ImageType; any other number is RGBA.
enum PixelLayout : int { kLayoutRgba = 0, kLayoutMono8 = 1, kLayoutRgb8 = 2, kLayoutBgr8 = 3 };

// Generates a texture into *texture and uploads width × height 8-bit pixels of the given layout,
// rows tightly packed whatever their width. False when no texture name could be had.
// Needs the OpenGL context current, as everything here does.
bool UploadTexture(const void* pixels, int width, int height, unsigned int* texture, int layout);
// As UploadTexture, but refuses null pixels or a non-positive size without touching OpenGL.
bool CreateTexture(const void* pixels, int width, int height, unsigned int* texture, int layout);
// Decodes an image file into RGBA and uploads it. The outputs are 0 unless a texture was made;
// a picture wider or taller than the context's largest texture is refused before decoding.
bool LoadTextureFile(const std::string& path, unsigned int* texture, int* width, int* height);

}  // namespace Zelk::DebugView
