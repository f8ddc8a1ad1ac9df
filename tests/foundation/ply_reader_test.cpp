/*
 * Feeds PLY text and bytes to the reader and checks points, colours and normals. LoadPly opens a
 * file and fills vectors of the caller's choice, double or float for the points; ParsePly works on
 * bytes already in memory. Points come out in metres whatever unit the file's comment names, and
 * colours come out as blue, green, red whatever order the file uses. The accepted forms come
 * first, then a list of malformed inputs that must all be refused.
 */
#include "foundation/ply_reader.h"

#include <gtest/gtest.h>
#include <zelk/image.h>
#include <zelk/point_map.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "support/log_capture.h"
#include "support/scratch_dir.h"

namespace Zelk {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Shifts out the highest byte first, whatever the host's byte order: 1000.0f has the bits
// 0x447A0000 and gives 44 7A 00 00.
std::string BigEndianFloat(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  std::string out;
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  return out;
}

// Runs through binary and ascii in both units. The millimetre files hold 500 for a depth of 0.5,
// and the reader must undo that factor.
TEST(LoadPly, ReadsBackWhatPointMapSaveWrote) {
  ScratchDir dir;
  std::vector<double> points = {0.001, 0.002, 0.5, 0.0, 0.0, 0.0, kNaN, 1.0, 2.0, -0.25, 0.125, 3.0};
  PointMap map = PointMap::Create(PointMapType::PointsOnly, {2, 2}, points.data(), false);
  std::uint8_t rgb[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const Image image = Image::Create(ImageType::RGB8, {2, 2}, rgb, false);
  for (const bool binary : {true, false}) {
    for (const PointMapUnit::Enum unit : {PointMapUnit::Meter, PointMapUnit::Millimeter}) {
      const std::string path = dir.File("cloud.ply");
      ASSERT_TRUE(map.Save(path.c_str(), unit, binary, image));
      std::vector<double> read;
      std::vector<std::uint8_t> colours;
      std::vector<float> normals;
      ASSERT_TRUE(LoadPly(path.c_str(), read, colours, normals));
      ASSERT_EQ(read.size(), 12u);
      for (std::size_t i = 0; i < 12; ++i) {
        // Indices 3 to 5 are the origin, which reads as three NaNs. Index 6 is the NaN of the next
        // point, whose y and z at 7 and 8 keep their values.
        if (i >= 3 && i < 7) {
          // The point at the origin and the point without a value both read as missing.
          EXPECT_TRUE(std::isnan(read[i])) << i;
        } else {
          EXPECT_NEAR(read[i], points[i], 1e-6) << i;
        }
      }
      // The image was RGB, so the first pixel 1, 2, 3 returns as 3, 2, 1.
      EXPECT_EQ(colours, (std::vector<std::uint8_t>{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
      EXPECT_TRUE(normals.empty());
      std::vector<float> as_float;
      ASSERT_TRUE(LoadPly(path.c_str(), as_float, colours, normals));
      EXPECT_FLOAT_EQ(as_float[11], 3.0f);
    }
  }
  Image::Destroy(image, true);
  PointMap::Destroy(map, true);
}

// The face element stands before the vertices, so its row "3 0 1 2", a count and three indices,
// must be read past. Line ends are CRLF, and with no unit comment the coordinates are taken as
// they are.
TEST(ParsePly, ShortColourNamesNormalsAndOtherElements) {
  const std::string ascii =
      "ply\r\nformat ascii 1.0\r\ncomment made elsewhere\r\n"
      "element face 1\r\nproperty list uchar int vertex_indices\r\n"
      "element vertex 2\r\nproperty float x\r\nproperty float y\r\nproperty float z\r\n"
      "property uchar r\r\nproperty uchar g\r\nproperty uchar b\r\n"
      "property float nx\r\nproperty float ny\r\nproperty float nz\r\nend_header\r\n"
      "3 0 1 2\r\n"
      "1 2 3 10 20 30 0 0 1\r\n"
      "-1.5e-3 nan 4 40 50 60 1 0 0\r\n";
  PlyVertices v;
  ASSERT_TRUE(ParsePly(ascii, v));
  ASSERT_EQ(v.points.size(), 6u);
  EXPECT_EQ(v.points[0], 1.0);
  EXPECT_EQ(v.points[3], -1.5e-3);
  EXPECT_TRUE(std::isnan(v.points[4]));
  EXPECT_EQ(v.colours, (std::vector<std::uint8_t>{30, 20, 10, 60, 50, 40}));
  EXPECT_EQ(v.normals, (std::vector<float>{0, 0, 1, 1, 0, 0}));
}

TEST(ParsePly, WideColourValuesAreClampedToOneByte) {
  const std::string ascii =
      "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
      "property float blue\nproperty float green\nproperty float red\nend_header\n1 1 1 nan 300 -5\n";
  PlyVertices v;
  ASSERT_TRUE(ParsePly(ascii, v));
  // NaN becomes 0, 300 becomes 255 and -5 becomes 0.
  EXPECT_EQ(v.colours, (std::vector<std::uint8_t>{0, 255, 0}));
}

// The comment names millimetres, so 1000 reads as 1.0 and 0.5 as 0.0005.
TEST(ParsePly, BigEndianBinary) {
  std::string file =
      "ply\nformat binary_big_endian 1.0\ncomment Created by Quillon Inc. length unit = millimeter\n"
      "element vertex 1\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
  file += BigEndianFloat(1000.0f) + BigEndianFloat(-2.0f) + BigEndianFloat(0.5f);
  PlyVertices v;
  ASSERT_TRUE(ParsePly(file, v));
  ASSERT_EQ(v.points.size(), 3u);
  EXPECT_DOUBLE_EQ(v.points[0], 1.0);
  EXPECT_DOUBLE_EQ(v.points[1], -0.002);
  EXPECT_DOUBLE_EQ(v.points[2], 0.0005);
}

TEST(ParsePly, RefusesMalformedInput) {
  // Two vertices of three 4-byte floats need a body of 24 bytes.
  const std::string header =
      "ply\nformat binary_little_endian 1.0\nelement vertex 2\n"
      "property float x\nproperty float y\nproperty float z\nend_header\n";
  const std::string cases[] = {
      "",
      "ply\n",
      "plyx\nformat ascii 1.0\nend_header\n",
      "ply\nformat ascii 2.0 extra\nelement vertex 1\nend_header\n1\n",
      "ply\nformat utf8 1.0\nend_header\n",
      "ply\nformat ascii 1.0\nproperty float x\nend_header\n",
      "ply\nformat ascii 1.0\nelement vertex -1\nend_header\n",
      "ply\nformat ascii 1.0\nelement vertex 99999999999999999999999\nend_header\n",
      "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nend_header\n1 2\n",
      "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
      "end_header\n1 2 z\n",
      "ply\nformat ascii 1.0\nelement vertex 1\nproperty list float float x\nend_header\n",
      "ply\nformat ascii 1.0\nelement vertex 1\nproperty quad x\nend_header\n",
      header + std::string(23, '\0'),  // one byte short
      "ply\nformat ascii 1.0\nelement face 3\nproperty list uchar int i\nelement vertex 1\nproperty float x\n"
      "property float y\nproperty float z\nend_header\n3 1 2 3\n200 1\n",
  };
  // The last case claims a list of 200 entries with a single number behind it; the reader must run
  // out of input and refuse, not invent values.
  for (const std::string& bytes : cases) {
    PlyVertices v;
    EXPECT_FALSE(ParsePly(bytes, v)) << bytes;
  }
  // The same header with all 24 bytes is accepted, so the 23-byte case fails for its length alone.
  PlyVertices complete;
  EXPECT_TRUE(ParsePly(header + std::string(24, '\0'), complete));
}

TEST(LoadPly, MissingFileIsReported) {
  ScratchDir dir;
  const std::string path = dir.File("none.ply");
  std::vector<double> points;
  std::vector<std::uint8_t> colours;
  std::vector<float> normals;
  LogCapture log;
  EXPECT_FALSE(LoadPly(path.c_str(), points, colours, normals));
  EXPECT_EQ(log.Records(), std::vector<std::string>{"error|LoadPly:file_stream failed to open " + path});
  // This file opens but its header has no end_header, so the failure now comes from parsing.
  WriteFile(path, "ply\nformat ascii 1.0\n");
  EXPECT_FALSE(LoadPly(path.c_str(), points, colours, normals));
}

}  // namespace
}  // namespace Zelk
