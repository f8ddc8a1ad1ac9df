/*
 * Turns pixels in memory or an image file into OpenGL textures. LoadTextureFile checks the size in
 * the header, decodes to RGBA and hands over to UploadTexture, which CreateTexture also ends in
 * after its own checks. The caller owns the texture name, and a successful upload leaves the
 * texture bound to GL_TEXTURE_2D.
 */
#include "debugview/texture_upload.h"

#include <GL/gl.h>
#include <stb_image.h>

#include <cstdio>
#include <memory>

namespace Zelk::DebugView {
namespace {

// unique_ptr skips its deleter for null, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
struct StbFree {
  void operator()(unsigned char* pixels) const { stbi_image_free(pixels); }
};

struct UploadFormat {
  GLint internal_format;
  GLenum pixel_format;
};

// Luminance spreads the one grey byte over red, green and blue. BGR is only the order in memory;
// the texture itself is stored as RGB.
UploadFormat FormatOf(int layout) {
  switch (layout) {
    case kLayoutMono8: return {GL_LUMINANCE, GL_LUMINANCE};
    case kLayoutRgb8: return {GL_RGB, GL_RGB};
    case kLayoutBgr8: return {GL_RGB, GL_BGR};
    default: return {GL_RGBA, GL_RGBA};
  }
}

}  // namespace

bool UploadTexture(const void* pixels, int width, int height, unsigned int* texture, int layout) {
  if (texture == nullptr) return false;
  glGenTextures(1, texture);
  if (*texture == 0) return false;
  glBindTexture(GL_TEXTURE_2D, *texture);
  // Only level 0 is uploaded, and OpenGL's default minifying filter needs mipmaps, without which
  // the texture would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // Rows of one- and three-byte pixels are rarely a multiple of 4 bytes long; with OpenGL's
  // default alignment of 4 the upload would read past the end of every such picture.
  GLint previous_alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &previous_alignment);
  // A row of five RGB pixels is 15 bytes; an alignment of 4 would step 16.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const UploadFormat format = FormatOf(layout);
  glTexImage2D(GL_TEXTURE_2D, 0, format.internal_format, width, height, 0, format.pixel_format, GL_UNSIGNED_BYTE,
               pixels);
  glPixelStorei(GL_UNPACK_ALIGNMENT, previous_alignment);
  return true;
}

bool CreateTexture(const void* pixels, int width, int height, unsigned int* texture, int layout) {
  if (pixels == nullptr || width <= 0 || height <= 0) return false;
  return UploadTexture(pixels, width, height, texture, layout);
}

bool LoadTextureFile(const std::string& path, unsigned int* texture, int* width, int* height) {
  if (texture == nullptr || width == nullptr || height == nullptr) return false;
  *texture = 0;
  *width = 0;
  *height = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  // The header alone tells the size; stb seeks back over what it read.
  int w = 0;
  int h = 0;
  int channels = 0;
  if (stbi_info_from_file(file.get(), &w, &h, &channels) == 0) return false;
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  // max_size stays 0 if the query yields nothing, and every picture is then refused.
  if (w <= 0 || h <= 0 || w > max_size || h > max_size) return false;
  // The 4 forces four channels whatever the file holds, which is what kLayoutRgba below relies on;
  // channels still reports the file's own count.
  std::unique_ptr<unsigned char, StbFree> pixels(stbi_load_from_file(file.get(), &w, &h, &channels, 4));
  file.reset();
  if (!pixels || w <= 0 || h <= 0) return false;
  // Kept apart from *texture so that the outputs stay 0 until the upload has succeeded.
  unsigned int made = 0;
  if (!UploadTexture(pixels.get(), w, h, &made, kLayoutRgba)) return false;
  *texture = made;
  *width = w;
  *height = h;
  return true;
}

}  // namespace Zelk::DebugView
