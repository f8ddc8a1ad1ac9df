/*
 * Saves depth maps as TIFF files in a scratch directory and reads them back with libtiff to check
 * tags and pixel values. ReadTiff fills a TiffFrame, which the tests compare with the doubles they
 * put in the map. The last test covers refusals: a missing folder, a null path, a destroyed map,
 * an empty size and null data.
 */
#include "foundation/tiff_writer.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <zelk/depth_map.h>

#include <vector>

#include "support/scratch_dir.h"

namespace Zelk {
namespace {

// Fields start at zero, so a tag that is absent from the file shows up as a mismatch in the
// checks.
struct TiffFrame {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 0, samples = 0, format = 0, photometric = 0, compression = 0;
  int directories = 0;
  std::vector<float> values;
};

// Returns false if the file cannot be opened or a row cannot be read. The buffer holds one float
// per pixel, so the file must have a single 32-bit sample per pixel.
bool ReadTiff(const std::string& path, TiffFrame& out) {
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (tiff == nullptr) return false;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &out.width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &out.height);
  TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &out.bits);
  TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &out.samples);
  TIFFGetField(tiff, TIFFTAG_SAMPLEFORMAT, &out.format);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &out.photometric);
  TIFFGetField(tiff, TIFFTAG_COMPRESSION, &out.compression);
  out.values.resize(static_cast<std::size_t>(out.width) * out.height);
  bool ok = true;
  for (std::uint32_t row = 0; row < out.height && ok; ++row) {
    ok = TIFFReadScanline(tiff, out.values.data() + static_cast<std::size_t>(row) * out.width, row) == 1;
  }
  out.directories = TIFFNumberOfDirectories(tiff);
  TIFFClose(tiff);
  return ok;
}

TEST(SaveDepthMap, FloatTiffInMetresOrMillimetres) {
  ScratchDir dir;
  std::vector<double> depths = {0.5, 1.25, -0.001, 0.0, 2.0, 0.333333333333};
  DepthMap map = DepthMap::Create({3, 2}, depths.data(), false);
  for (const bool metres : {true, false}) {
    const std::string path = dir.File(metres ? "m.tiff" : "mm.tiff");
    ASSERT_TRUE(map.SaveDepthMap(path.c_str(), metres));
    // The explicit length 4 keeps the zero byte, which would otherwise end the string after three
    // characters.
    EXPECT_EQ(ReadFileBytes(path).substr(0, 4), std::string("II*\0", 4));  // little-endian baseline TIFF
    TiffFrame frame;
    ASSERT_TRUE(ReadTiff(path, frame));
    EXPECT_EQ(frame.width, 3u);
    EXPECT_EQ(frame.height, 2u);
    EXPECT_EQ(frame.bits, 32);
    EXPECT_EQ(frame.samples, 1);
    EXPECT_EQ(frame.format, SAMPLEFORMAT_IEEEFP);
    EXPECT_EQ(frame.photometric, PHOTOMETRIC_MINISBLACK);
    EXPECT_EQ(frame.compression, COMPRESSION_NONE);
    EXPECT_EQ(frame.directories, 1);
    for (std::size_t i = 0; i < depths.size(); ++i) {
      // The comparison is exact, so the order matters: narrow to float first, then multiply by
      // 1000 in single precision.
      const float stored = static_cast<float>(depths[i]);
      EXPECT_EQ(frame.values[i], metres ? stored : stored * 1000.0f) << i;
    }
  }
  DepthMap::Destroy(map, true);
}

TEST(SaveDepthMap, MillimetresOfHalfAMetreIs500) {
  ScratchDir dir;
  double half = 0.5;
  DepthMap map = DepthMap::Create({1, 1}, &half, true);
  const std::string path = dir.File("half.tif");
  ASSERT_TRUE(map.SaveDepthMap(path.c_str(), false));
  TiffFrame frame;
  ASSERT_TRUE(ReadTiff(path, frame));
  EXPECT_EQ(frame.values.at(0), 500.0f);
  DepthMap::Destroy(map, true);
}

TEST(SaveDepthMap, FailsWithoutValuesOrWritableFile) {
  ScratchDir dir;
  DepthMap map = DepthMap::Create({2, 2});
  for (int i = 0; i < 4; ++i) map.GetDataPtr()[i] = i;
  EXPECT_FALSE(map.SaveDepthMap(dir.File("missing/d.tiff").c_str(), true));
  EXPECT_FALSE(map.SaveDepthMap(nullptr, true));
  // Destroying the map takes its values away, so the next save must fail before it creates a file.
  DepthMap::Destroy(map, true);
  const std::string path = dir.File("invalid.tiff");
  EXPECT_FALSE(map.SaveDepthMap(path.c_str(), true));
  EXPECT_FALSE(FileExists(path));
  const float value = 1.0f;
  EXPECT_FALSE(WriteFloatTiff(path.c_str(), &value, 0, 1));
  EXPECT_FALSE(WriteFloatTiff(path.c_str(), nullptr, 1, 1));
}

}  // namespace
}  // namespace Zelk
