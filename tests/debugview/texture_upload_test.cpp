/*
 * Uploads small pixel arrays and PNG files as OpenGL textures and reads them back to check bytes,
 * storage formats and ownership. The raw upload takes a layout that selects the format; the file
 * loader decodes to RGBA and also reports the size. ImageView sits on top and records whether its
 * texture is its own, which decides whether replacing, releasing or destroying the view deletes
 * it. Textures made directly through CreateTexture or LoadTextureFile are deleted by the test
 * itself.
 */
#include "debugview/texture_upload.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "debugview/headless_gl.h"
#include "debugview/image_view.h"
#include "support/scratch_dir.h"

namespace Zelk::DebugView {
namespace {

using TextureUploadTest = HeadlessGl;

TEST_F(TextureUploadTest, OddWidthMonoRowsAreReadTightlyPacked) {
  // Three one-byte pixels a row: with OpenGL's default alignment of 4 the second row would start
  // at byte 4 and read past the six bytes given.
  const std::vector<unsigned char> pixels = {1, 2, 3, 4, 5, 6};
  unsigned int texture = 0;
  ASSERT_TRUE(CreateTexture(pixels.data(), 3, 2, &texture, kLayoutMono8));
  EXPECT_NE(texture, 0u);
  EXPECT_EQ(ReadBack(texture, GL_LUMINANCE, 3, 2, 1), pixels);
  EXPECT_EQ(LevelParameter(texture, GL_TEXTURE_LUMINANCE_SIZE), 8);
  // Zero red bits beside eight luminance bits show that the texture is stored as one grey channel
  // and not widened to colour.
  EXPECT_EQ(LevelParameter(texture, GL_TEXTURE_RED_SIZE), 0);
  GLint alignment = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 4) << "the caller's unpack alignment is given back";
  glDeleteTextures(1, &texture);
}

TEST_F(TextureUploadTest, ColourLayoutsChooseTheirFormats) {
  struct Case {
    int layout;
    int width;
    std::vector<unsigned char> pixels;
    std::vector<unsigned char> rgba;
    GLint alpha_bits;
  };
  // Each case gives the uploaded bytes, the RGBA bytes expected back and the alpha bits of the
  // storage. The BGR case comes back with its outer bytes swapped, and the unknown layout 7 is
  // handled like RGBA.
  const std::vector<Case> cases = {
      {kLayoutRgb8, 1, {10, 20, 30}, {10, 20, 30, 255}, 0},
      {kLayoutBgr8, 1, {10, 20, 30}, {30, 20, 10, 255}, 0},
      {kLayoutRgba, 1, {10, 20, 30, 40}, {10, 20, 30, 40}, 8},
      {7, 1, {1, 2, 3, 4}, {1, 2, 3, 4}, 8},
      {kLayoutRgb8, 5, std::vector<unsigned char>(15, 9), std::vector<unsigned char>(20, 9), 0},
  };
  for (const Case& c : cases) {
    unsigned int texture = 0;
    ASSERT_TRUE(CreateTexture(c.pixels.data(), c.width, 1, &texture, c.layout));
    std::vector<unsigned char> rgba = c.rgba;
    // This case is filled with nines throughout, but a texture without alpha reads back as opaque,
    // so bytes 3, 7, 11, 15 and 19 must be 255.
    if (c.width == 5) {
      for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    }
    EXPECT_EQ(ReadBack(texture, GL_RGBA, c.width, 1, 4), rgba) << c.layout;
    EXPECT_EQ(LevelParameter(texture, GL_TEXTURE_ALPHA_SIZE), c.alpha_bits) << c.layout;
    glDeleteTextures(1, &texture);
  }
}

TEST_F(TextureUploadTest, CreateRefusesMissingPixelsAndEmptySizes) {
  const unsigned char pixel[4] = {0, 0, 0, 0};
  // An arbitrary non-zero name: it must still be there after the three refusals, which shows that
  // a failed create leaves the output alone.
  unsigned int texture = 77;
  EXPECT_FALSE(CreateTexture(nullptr, 1, 1, &texture, kLayoutRgba));
  EXPECT_FALSE(CreateTexture(pixel, 0, 1, &texture, kLayoutRgba));
  EXPECT_FALSE(CreateTexture(pixel, 1, -1, &texture, kLayoutRgba));
  EXPECT_EQ(texture, 77u);
}

// Adds a scratch directory and a PNG writer to the OpenGL fixture, so that the files loaded are
// made by the test that needs them.
class TextureFileTest : public HeadlessGl {
 protected:
  std::string WritePng(const std::string& name, int width, int height, int channels,
                       const std::vector<unsigned char>& pixels) {
    const std::string path = dir_.File(name);
    // The last argument is the row stride in bytes; rows are packed without padding, so it is
    // width times channels. A zero result means the write failed, which is recorded without
    // stopping the test.
    EXPECT_NE(stbi_write_png(path.c_str(), width, height, channels, pixels.data(), width * channels), 0);
    return path;
  }
  ScratchDir dir_;
};

TEST_F(TextureFileTest, AFileIsDecodedToRgbaWithItsSize) {
  const std::string path =
      WritePng("odd.png", 3, 2, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
  unsigned int texture = 0;
  int width = 0;
  int height = 0;
  ASSERT_TRUE(LoadTextureFile(path, &texture, &width, &height));
  EXPECT_EQ(width, 3);
  EXPECT_EQ(height, 2);
  // The file has three channels, so the decoder supplies an alpha of 255 after each pixel, turning
  // 18 bytes into 24.
  EXPECT_EQ(ReadBack(texture, GL_RGBA, 3, 2, 4),
            (std::vector<unsigned char>{1,  2,  3,  255, 4,  5,  6,  255, 7,  8,  9,  255,
                                        10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255}));
  glDeleteTextures(1, &texture);
}

TEST_F(TextureFileTest, UnreadableUndecodableAndOversizedFilesMakeNoTexture) {
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  // The limit sizes the pixel vectors below, so the test stops here if the driver reports none.
  ASSERT_GT(max_size, 0);
  const std::string wide = WritePng("wide.png", max_size + 1, 1, 1, std::vector<unsigned char>(max_size + 1, 5));
  const std::string largest = WritePng("largest.png", max_size, 1, 1, std::vector<unsigned char>(max_size, 5));
  const std::string text = dir_.File("not-an-image.png");
  std::FILE* file = std::fopen(text.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("plain text", file);
  std::fclose(file);
  // The three paths fail at different stages: opening, decoding, and the size check, where the
  // image is one pixel wider than the limit.
  for (const std::string& path : {dir_.File("missing.png"), text, wide}) {
    unsigned int texture = 9;
    int width = 9;
    int height = 9;
    EXPECT_FALSE(LoadTextureFile(path, &texture, &width, &height)) << path;
    // Untouched outputs would add up to 27; unlike CreateTexture, a failed load resets them to
    // zero.
    EXPECT_EQ(texture + width + height, 0u) << path;
  }
  unsigned int texture = 0;
  int width = 0;
  int height = 0;
  // Exactly the maximum width is still accepted, which pins the limit as inclusive.
  EXPECT_TRUE(LoadTextureFile(largest, &texture, &width, &height));
  EXPECT_EQ(width, max_size);
  glDeleteTextures(1, &texture);
}

TEST_F(TextureFileTest, AViewDeletesOnlyTheTextureItOwns) {
  const unsigned char pixels[6] = {1, 2, 3, 4, 5, 6};
  // Declared outside the block so that the name can still be queried once the view is gone.
  unsigned int owned = 0;
  {
    ImageView view(pixels, 3, 2, kLayoutMono8);
    ASSERT_TRUE(view.owns_texture);
    owned = view.texture;
    EXPECT_EQ(view.pixel_type, kLayoutMono8);
    EXPECT_EQ(ReadBack(owned, GL_LUMINANCE, 3, 2, 1), std::vector<unsigned char>(pixels, pixels + 6));

    unsigned int foreign = 0;
    ASSERT_TRUE(CreateTexture(pixels, 1, 1, &foreign, kLayoutMono8));
    // The view switches from its own texture to one it merely borrows, so the old one has to go
    // now or nothing would delete it.
    EXPECT_TRUE(view.SetTexture(foreign, 1, 1));
    // Asked before another texture is created, because OpenGL may hand a freed name out again.
    EXPECT_FALSE(glIsTexture(owned)) << "the owned texture is deleted when replaced";
    EXPECT_FALSE(view.owns_texture);
    view.Release();
    EXPECT_EQ(view.texture, 0u);
    EXPECT_TRUE(glIsTexture(foreign)) << "a texture the view does not own stays";

    EXPECT_FALSE(view.SetPixels(nullptr, 3, 2, kLayoutMono8));
    EXPECT_FALSE(view.owns_texture);
    // The same six bytes are read as 2 by 3 this time, and the view owns a texture again for the
    // failing load to drop.
    ASSERT_TRUE(view.SetPixels(pixels, 2, 3, kLayoutMono8));
    owned = view.texture;
    EXPECT_EQ(view.width, 2);
    EXPECT_EQ(view.height, 3);

    // A failed load does not keep the previous picture: its texture is deleted and the view's size
    // and texture name become zero.
    EXPECT_FALSE(view.LoadFile(dir_.File("missing.png")));
    EXPECT_FALSE(glIsTexture(owned));
    EXPECT_EQ(view.width + view.height + static_cast<int>(view.texture), 0);
    ASSERT_TRUE(view.LoadFile(WritePng("one.png", 1, 1, 4, {1, 2, 3, 4})));
    owned = view.texture;
    // The view borrowed this texture without owning it, so the test has to delete it.
    glDeleteTextures(1, &foreign);
  }
  EXPECT_FALSE(glIsTexture(owned)) << "the view deletes its own texture with itself";
}

}  // namespace
}  // namespace Zelk::DebugView
