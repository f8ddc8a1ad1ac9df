// ".bin" files written byte by byte here, read back by both loaders; damaged files are refused whole.
#include <gtest/gtest.h>
#include <zelk/encoded_images.h>
#include <zelk/system.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace Zelk {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the value in little-endian order whatever the host's own order. The cast to unsigned
// comes before the shift so that negative counts have a defined bit pattern: -3 becomes FD FF FF
// FF.
void PutInt(Bytes& out, std::int32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i)));
}

// Copies the bit pattern into an integer, since a double cannot be shifted, then writes the low
// byte first. 1.5 comes out as six zero bytes followed by F8 3F.
void PutDouble(Bytes& out, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, 8);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// The header fields and the bytes that follow are set independently, so a test can make the header
// promise something the data does not hold. The defaults agree: 2 rows x 4 columns x 1 byte is 8
// bytes an image, three times.
struct BlockSpec {
  std::int32_t count = 3;
  std::int32_t rows = 2;
  std::int32_t columns = 4;
  std::int32_t pixel_size = 1;
  std::int32_t type = 1;
  double first_number = 1.5;  // camera number i is first_number + i, model number i is −i
  std::size_t image_bytes = 8;
  std::size_t images = 3;  // how many images of image_bytes follow the header
  std::uint8_t seed = 10;  // byte k of the images is seed + k
};

Bytes Block(const BlockSpec& s) {
  Bytes out;
  for (std::int32_t v : {s.count, s.rows, s.columns, s.pixel_size, s.type}) PutInt(out, v);
  for (int i = 0; i < 30; ++i) PutDouble(out, s.first_number + i);
  for (int i = 0; i < 64; ++i) PutDouble(out, -i);
  // Five 4-byte integers and 94 doubles of 8 bytes: 20 + 752 = 772. The "shorter than a header"
  // case cuts at 771 and depends on this.
  EXPECT_EQ(out.size(), 772u);
  for (std::size_t k = 0; k < s.image_bytes * s.images; ++k) out.push_back(static_cast<std::uint8_t>(s.seed + k));
  return out;
}

Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Write reuses one file name, so each call replaces the previous file; a test that needs two
// blocks joins them in memory first.
class EncodedImages : public ::testing::Test {
 protected:
  std::string Write(const Bytes& bytes) {
    const std::string path = dir_.File("capture.bin");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
  static void DestroyAll(std::vector<Image>& images) {
    for (const Image& image : images) Image::Destroy(image, true);
    images.clear();
  }
  ScratchDir dir_;
};

TEST_F(EncodedImages, ASoloFileGivesItsImagesHeaderAndNumbers) {
  std::vector<Image> images = {Image::Create(ImageType::Mono8, Size{1, 1})};  // an earlier entry stays
  int header[5] = {};
  double camera[30] = {}, model[64] = {};
  ASSERT_TRUE(LoadEncodedSoloImagesData(Write(Block(BlockSpec())), images, header, camera, model, 0));
  EXPECT_EQ(GetLastError(), 0);
  // The three loaded images are appended after the earlier one, so they sit at indexes 1 to 3.
  ASSERT_EQ(images.size(), 4u);
  // The header comes back in file order: count, rows, columns, pixel size, type. Rows come before
  // columns, so the sizes below must read width 4 and height 2.
  EXPECT_EQ(std::vector<int>(header, header + 5), (std::vector<int>{3, 2, 4, 1, 1}));
  EXPECT_EQ(camera[0], 1.5);
  EXPECT_EQ(camera[29], 30.5);
  EXPECT_EQ(model[63], -63);
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(images[i].GetType(), ImageType::Mono8);
    EXPECT_EQ(images[i].GetSize().width, 4);
    EXPECT_EQ(images[i].GetSize().height, 2);
    // The bytes run on from image to image, so the three images start at 10, 18 and 26.
    EXPECT_EQ(images[i].GetDataPtr()[0], 10 + 8 * (i - 1));
  }
  // Unmasking subtracts the mask byte by byte, modulo 256.
  Image decoded = GetDecodedRawImage(images[1], images[3]);
  ASSERT_TRUE(decoded.IsValid());
  // Image 1 holds 10 + k and the mask, image 3, holds 26 + k, so each difference is -16, stored as
  // 240.
  for (int k = 0; k < 8; ++k) EXPECT_EQ(decoded.GetDataPtr()[k], 256 - 16) << k;
  Image::Destroy(decoded, true);
  DestroyAll(images);
}

TEST_F(EncodedImages, ADuetFileGivesBothBlocksAndTheSoloLoaderRefusesIt) {
  BlockSpec right;
  right.first_number = 100;
  right.seed = 200;
  right.pixel_size = right.type = 3;
  right.image_bytes = 24;
  // Copied only after the format fields are set, because both blocks must agree on count and type;
  // what differs afterwards is only the numbers and the pixels.
  BlockSpec left = right;
  left.first_number = 1.5;
  left.seed = 0;
  const std::string path = Write(Join(Block(left), Block(right)));
  std::vector<Image> l, r;
  int lh[5] = {}, rh[5] = {};
  double lc[30] = {}, rc[30] = {};
  ASSERT_TRUE(LoadEncodedDuetImagesData(path, l, r, lh, rh, lc, rc, 0));
  ASSERT_EQ(l.size(), 3u);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(std::vector<int>(rh, rh + 5), (std::vector<int>{3, 2, 4, 3, 3}));
  EXPECT_EQ(lc[1], 2.5);
  EXPECT_EQ(rc[1], 101);
  EXPECT_EQ(r[2].GetType(), ImageType::BGR8);
  // Byte 23 of the third 24-byte image is byte 2 x 24 + 23 = 71 of the block, and 200 + 71 wraps
  // to 15.
  EXPECT_EQ(r[2].GetDataPtr()[23], static_cast<std::uint8_t>(200 + 71));
  EXPECT_EQ(l[0].GetDataPtr()[5], 5);
  DestroyAll(l);
  DestroyAll(r);

  std::vector<Image> images;
  // The sevens are markers: a refused load must leave the caller's header alone.
  int header[5] = {7, 7, 7, 7, 7};
  double camera[30], model[64];
  EXPECT_FALSE(LoadEncodedSoloImagesData(path, images, header, camera, model, 0));
  EXPECT_EQ(GetLastError(), 416);
  EXPECT_STREQ(GetLastErrorMessage(), "This file is not solo!");
  EXPECT_TRUE(images.empty());
  EXPECT_EQ(header[0], 7);
}

TEST_F(EncodedImages, DamagedFilesAreRefusedWholeWithoutReadingBeyondThem) {
  // Builds a block from the default spec with just the given change, so each case below departs
  // from a loadable file in one respect.
  const auto with = [](auto change) {
    BlockSpec spec;
    change(spec);
    return Block(spec);
  };
  const Bytes good = Block(BlockSpec());
  const Bytes huge_count = with([](BlockSpec& s) { s.count = 0x7FFFFFFF; });
  struct Case {
    const char* name;
    Bytes file;
    // Set where the first block is sound and the fault lies in what should follow it. The Solo
    // loader is then left out, since the plain good block is a valid Solo file.
    bool duet_only;
  };
  const std::vector<Case> cases = {
      {"empty", {}, false},
      {"shorter than a header", Bytes(good.begin(), good.begin() + 771), false},
      {"one image byte short", Bytes(good.begin(), good.end() - 1), false},
      {"huge count", huge_count, false},
      {"count 0", with([](BlockSpec& s) { s.count = 0; }), false},
      {"negative count", with([](BlockSpec& s) { s.count = -3; }), false},
      {"rows x columns overflowing", with([](BlockSpec& s) { s.rows = s.columns = 0x7FFFFFFF; }), false},
      {"count x L overflowing", with([](BlockSpec& s) {
         // One image of this size is 99999 x 99999 x 3 = 29,999,400,003 bytes, which still fits in
         // 64 bits, but multiplied by the count it passes 2^64. A size check that simply
         // multiplied would wrap round.
         s.count = 0x7FFFFFFF;
         s.rows = s.columns = 99999;
         s.pixel_size = s.type = 3;
       }),
       false},
      {"rows 0", with([](BlockSpec& s) { s.rows = 0; }), false},
      {"negative columns", with([](BlockSpec& s) { s.columns = -4; }), false},
      {"Mono8 of pixel size 3", with([](BlockSpec& s) { s.pixel_size = 3; }), false},
      {"BGR8 of pixel size 1", with([](BlockSpec& s) { s.type = 3; }), false},
      {"RGB8", with([](BlockSpec& s) { s.type = 2, s.pixel_size = 3; }), false},
      {"type 9", with([](BlockSpec& s) { s.type = 9; }), false},
      {"no right block", good, true},
      {"right block count differs", Join(good, with([](BlockSpec& s) { s.count = 2, s.images = 2; })), true},
      {"right block type differs",
       Join(good, with([](BlockSpec& s) { s.pixel_size = s.type = 3, s.image_bytes = 24; })), true},
      {"right block huge count", Join(good, huge_count), true},
      {"right block truncated", Join(good, Bytes(good.begin(), good.end() - 1)), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.file);
    const Image earlier = Image::Create(ImageType::Mono8, Size{1, 1});
    std::vector<Image> left = {earlier}, right;
    int header[5] = {7, 7, 7, 7, 7}, right_header[5] = {};
    double camera[30] = {}, right_camera[30] = {}, model[64] = {};
    if (!c.duet_only) {
      EXPECT_FALSE(LoadEncodedSoloImagesData(path, left, header, camera, model, 0));
      EXPECT_EQ(GetLastError(), 416);
      EXPECT_NE(std::string(GetLastErrorMessage()).find("is damaged: "), std::string::npos) << GetLastErrorMessage();
    }
    // The Duet loader gets every case, as damage in the first block must stop it too.
    EXPECT_FALSE(LoadEncodedDuetImagesData(path, left, right, header, right_header, camera, right_camera, 0));
    EXPECT_EQ(GetLastError(), 416);
    EXPECT_NE(std::string(GetLastErrorMessage()).find("is damaged: "), std::string::npos) << GetLastErrorMessage();
    // Still just the earlier entry: even when the left block is sound and only the right one is
    // damaged, no left image may have been added.
    EXPECT_EQ(left.size(), 1u);
    EXPECT_TRUE(right.empty());
    // The left header is also untouched, so both blocks have to be checked before any output is
    // written.
    EXPECT_EQ(header[0], 7);
    Image::Destroy(earlier, true);
  }
}

TEST_F(EncodedImages, UnreadableFilesAndMissingOutputsAreRefused) {
  std::vector<Image> left, right;
  int header[5], right_header[5];
  double camera[30], right_camera[30], model[64];
  // A file that cannot be read gives 500 with its path in the message, kept apart from the 416 for
  // damaged contents or missing outputs.
  for (const std::string& path : {dir_.File("absent.bin"), dir_.File("")}) {
    EXPECT_FALSE(LoadEncodedSoloImagesData(path, left, header, camera, model, 0));
    EXPECT_EQ(GetLastError(), 500);
    EXPECT_EQ(std::string(GetLastErrorMessage()), "Can not read " + path + "!");
    EXPECT_FALSE(LoadEncodedDuetImagesData(path, left, right, header, right_header, camera, right_camera, 0));
    EXPECT_EQ(GetLastError(), 500);
  }
  const std::string path = Write(Block(BlockSpec()));
  // The file is a good Solo file, so the null camera array is the only reason to refuse it.
  EXPECT_FALSE(LoadEncodedSoloImagesData(path, left, header, nullptr, model, 0));
  EXPECT_EQ(GetLastError(), 416);
  EXPECT_FALSE(LoadEncodedDuetImagesData(path, left, right, header, nullptr, camera, right_camera, 0));
  EXPECT_EQ(GetLastError(), 416);
  EXPECT_TRUE(left.empty());
}

// The mask is measured in bytes, not in pixels or shape. The BGR8 image takes 4 x 2 x 3 = 24
// bytes: the Mono8 mask of the same width and height has only 8 and is refused, while the 8 x 3
// one has exactly 24 and serves.
TEST(GetDecodedRawImage, NeedsPixelsAndAMaskAsLargeAsTheImage) {
  const Image encoded = Image::Create(ImageType::BGR8, Size{4, 2});
  const Image small = Image::Create(ImageType::Mono8, Size{4, 2});
  const Image large = Image::Create(ImageType::Mono8, Size{8, 3});
  std::memset(encoded.GetDataPtr(), 5, 24);
  std::memset(large.GetDataPtr(), 7, 24);
  EXPECT_FALSE(GetDecodedRawImage(encoded, small).IsValid());
  EXPECT_EQ(GetLastError(), 416);
  // An invalid image has its own code, 417, distinct from the 416 for a mask that is too small.
  EXPECT_FALSE(GetDecodedRawImage(Image{}, large).IsValid());
  EXPECT_EQ(GetLastError(), 417);
  EXPECT_STREQ(GetLastErrorMessage(), "GetImage returned nullptr!");
  const Image decoded = GetDecodedRawImage(encoded, large);
  ASSERT_TRUE(decoded.IsValid());
  EXPECT_EQ(decoded.GetType(), ImageType::BGR8);
  // 5 - 7 wraps to 254; byte 23 is the last one, so the whole image was unmasked.
  EXPECT_EQ(decoded.GetDataPtr()[23], 254);
  for (const Image& image : {encoded, small, large, decoded}) Image::Destroy(image, true);
}

}  // namespace
}  // namespace Zelk
