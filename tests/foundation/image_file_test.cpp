/*
 * Saves small images to a scratch folder and reads the files back, either decoded by stb_image or
 * as raw bytes. Lossless formats must return the exact pixels, while JPEG is allowed a small
 * difference. Decoded colour is in RGB order, so BGR input is compared with its RGB counterpart.
 * Refused saves are recognised by their false result, and in several cases also by the log record
 * or the absence of a file.
 */
#include "foundation/image_file.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <zelk/image.h>

#include <cstdlib>
#include <vector>

#include "support/log_capture.h"
#include "support/scratch_dir.h"

namespace Zelk {
namespace {

struct Loaded {
  int width = 0, height = 0, channels = 0;
  std::vector<std::uint8_t> pixels;
};

// Asking for 0 channels makes stb_image keep the file's own channel count. If loading fails,
// pixels stays empty, so the callers' comparisons fail instead of reading a null pointer.
Loaded Load(const std::string& path) {
  Loaded out;
  unsigned char* data = stbi_load(path.c_str(), &out.width, &out.height, &out.channels, 0);
  if (data != nullptr) {
    out.pixels.assign(data, data + static_cast<std::size_t>(out.width) * out.height * out.channels);
    stbi_image_free(data);
  }
  return out;
}

// 7 × 5 pixels with distinct values, so a swapped channel or flipped row shows.
std::vector<std::uint8_t> Pattern(int channels) {
  std::vector<std::uint8_t> pixels(7 * 5 * static_cast<std::size_t>(channels));
  // 37 is odd, so the values do not repeat within 256 steps, and the largest pattern has only 105
  // bytes. The first three are 11, 48 and 85.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>((i * 37 + 11) % 256);
  return pixels;
}

// Works on a copy, so the caller's pixels stay as they are. The length must be a multiple of 3,
// and applying it twice gives back the input.
std::vector<std::uint8_t> SwapRedBlue(std::vector<std::uint8_t> pixels) {
  for (std::size_t i = 0; i < pixels.size(); i += 3) std::swap(pixels[i], pixels[i + 2]);
  return pixels;
}

class SaveImageTest : public ::testing::Test {
 protected:
  ScratchDir dir_;
};

TEST_F(SaveImageTest, LosslessFormatsReadBackExactly) {
  const std::vector<std::uint8_t> rgb = Pattern(3);
  const std::vector<std::uint8_t> bgr = SwapRedBlue(rgb);
  const std::vector<std::uint8_t> mono = Pattern(1);
  const struct {
    ImageType::Enum type;
    const std::vector<std::uint8_t>* pixels;
    const char* name;
    int channels_read;
    const std::vector<std::uint8_t>* expected;
  } cases[] = {
      {ImageType::RGB8, &rgb, "rgb.png", 3, &rgb},     {ImageType::BGR8, &bgr, "bgr.png", 3, &rgb},
      {ImageType::Mono8, &mono, "mono.png", 1, &mono}, {ImageType::RGB8, &rgb, "rgb.bmp", 3, &rgb},
      {ImageType::BGR8, &bgr, "bgr.bmp", 3, &rgb},
  };
  for (const auto& c : cases) {
    // The image uses the vector's own memory, so a save that swapped channels in place would show
    // in the check after the loop.
    const Image image = Image::Create(c.type, {7, 5}, const_cast<std::uint8_t*>(c.pixels->data()), false);
    const std::string path = dir_.File(c.name);
    ASSERT_TRUE(image.SaveImage(path.c_str())) << c.name;
    Image::Destroy(image, true);
    const Loaded loaded = Load(path);
    EXPECT_EQ(loaded.width, 7) << c.name;
    EXPECT_EQ(loaded.height, 5) << c.name;
    EXPECT_EQ(loaded.channels, c.channels_read) << c.name;
    EXPECT_EQ(loaded.pixels, *c.expected) << c.name;
  }
  // The caller's BGR pixels are left as they were.
  EXPECT_EQ(bgr, SwapRedBlue(rgb));
}

TEST_F(SaveImageTest, BmpIs24BitUncompressedAndMonoExpandsToGrey) {
  const std::vector<std::uint8_t> mono = Pattern(1);
  const Image image = Image::Create(ImageType::Mono8, {7, 5}, const_cast<std::uint8_t*>(mono.data()), false);
  const std::string path = dir_.File("grey.bmp");
  ASSERT_TRUE(image.SaveImage(path.c_str()));
  Image::Destroy(image, true);
  const std::string bytes = ReadFileBytes(path);
  // 54 bytes are the 14-byte file header plus the 40-byte info header; the offsets read below lie
  // within them.
  ASSERT_GE(bytes.size(), 54u);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  // BMP header fields are little-endian, so the bytes at 28 and 30 are the low bytes of the bit
  // count and the compression method.
  EXPECT_EQ(static_cast<unsigned char>(bytes[28]), 24);  // bits per pixel
  EXPECT_EQ(static_cast<unsigned char>(bytes[30]), 0);   // no compression
  EXPECT_EQ(bytes.size(), 54u + 5u * 24u);               // rows of 21 bytes padded to 24
  const Loaded loaded = Load(path);
  ASSERT_EQ(loaded.pixels.size(), 7u * 5u * 3u);
  // Each grey value becomes one three-byte pixel: mono[2] is expected at bytes 6 and 8.
  for (std::size_t i = 0; i < mono.size(); ++i) {
    EXPECT_EQ(loaded.pixels[3 * i], mono[i]);
    EXPECT_EQ(loaded.pixels[3 * i + 2], mono[i]);
  }
}

TEST_F(SaveImageTest, JpegAtFullQualityStaysClose) {
  // A smooth image: JPEG keeps it within a few levels at quality 100.
  std::vector<std::uint8_t> rgb(32 * 16 * 3);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * 32 + x) * 3];
      // The steps keep both gradients within a byte: 31 * 8 is 248 and 15 * 16 is 240.
      p[0] = static_cast<std::uint8_t>(x * 8);
      p[1] = static_cast<std::uint8_t>(y * 16);
      p[2] = 128;
    }
  }
  const Image image = Image::Create(ImageType::RGB8, {32, 16}, rgb.data(), true);
  const std::string path = dir_.File("smooth.jpg");
  ASSERT_TRUE(image.SaveImage(path.c_str()));
  Image::Destroy(image, true);
  const std::string bytes = ReadFileBytes(path);
  ASSERT_GE(bytes.size(), 2u);
  // FF D8 is the marker that starts a JPEG stream, so this checks the format itself and not just
  // the file name.
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xD8);
  const Loaded loaded = Load(path);
  ASSERT_EQ(loaded.pixels.size(), rgb.size());
  for (std::size_t i = 0; i < rgb.size(); ++i) EXPECT_NEAR(loaded.pixels[i], rgb[i], 6) << i;
}

TEST_F(SaveImageTest, ExtensionIsTheLastThreeCharactersExactly) {
  const Image image = Image::Create(ImageType::Mono8, {4, 4});
  const std::string no_dot = dir_.File("picturepng");
  EXPECT_TRUE(image.SaveImage(no_dot.c_str()));
  // A PNG signature has the letters "PNG" after its first byte, so a name without a dot still
  // selected the format.
  EXPECT_EQ(ReadFileBytes(no_dot).substr(1, 3), "PNG");

  // The match is case-sensitive, "picture.jpeg" ends in "peg", and "ab" is too short to hold an
  // extension.
  const struct {
    std::string path;
    const char* record;
  } refused[] = {
      {dir_.File("picture.PNG"), "error|SaveImage:Failed SaveImage, because can only save as png/jpg/bmp format"},
      {dir_.File("picture.jpeg"), "error|SaveImage:Failed SaveImage, because can only save as png/jpg/bmp format"},
      {"ab", "error|SaveImage:SaveImage addr size is small than 3"},
  };
  for (const auto& c : refused) {
    // A new capture for each case lets the test require exactly one record.
    LogCapture log;
    EXPECT_FALSE(image.SaveImage(c.path.c_str()));
    EXPECT_EQ(log.Records(), std::vector<std::string>{c.record});
    EXPECT_FALSE(FileExists(c.path));
  }
  LogCapture log;
  EXPECT_FALSE(image.SaveImage(nullptr));
  // A null path gets the same message as one that is too short.
  EXPECT_TRUE(log.Contains("error|SaveImage:SaveImage addr size is small than 3"));
  Image::Destroy(image, true);
}

TEST_F(SaveImageTest, InvalidImageOrMissingFolderFails) {
  LogCapture log;
  EXPECT_FALSE(Image().SaveImage(dir_.File("x.png").c_str()));
  EXPECT_EQ(log.Records(), std::vector<std::string>{"error|SaveImage:Failed SaveImage, cause Image is invalid"});
  const Image image = Image::Create(ImageType::RGB8, {4, 4});
  // The extensions are valid here, so each of the three writers has to report that it could not
  // create its file.
  for (const char* name : {"missing/x.png", "missing/x.jpg", "missing/x.bmp"}) {
    EXPECT_FALSE(image.SaveImage(dir_.File(name).c_str())) << name;
  }
  Image::Destroy(image, true);
}

TEST(SaveImageFile, RefusesNullPixelsAndEmptyJpeg) {
  ScratchDir dir;
  const std::uint8_t pixel[3] = {1, 2, 3};
  EXPECT_FALSE(SaveImageFile(dir.File("n.png").c_str(), nullptr, 1, 1, 3, ImageFile_PNG));
  EXPECT_FALSE(SaveImageFile(dir.File("e.jpg").c_str(), pixel, 0, 1, 3, ImageFile_JPEG));
  // 7 is not accepted as a format. The last call uses the same pixel and folder with valid
  // arguments, which shows that neither of them caused the refusals.
  EXPECT_FALSE(SaveImageFile(dir.File("f.png").c_str(), pixel, 1, 1, 3, 7));
  EXPECT_TRUE(SaveImageFile(dir.File("one.png").c_str(), pixel, 1, 1, 3, ImageFile_PNG));
}

}  // namespace
}  // namespace Zelk
