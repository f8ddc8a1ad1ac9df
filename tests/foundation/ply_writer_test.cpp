/*
 * Saves point maps as PLY files and checks the result in two ways. Small maps are compared byte
 * for byte with text and bytes put together here, which fixes header, number format and colour
 * order. A larger map is read back with a parser written in this file, not the library's own
 * reader, so that one misunderstanding shared by writer and reader can't go unnoticed. The
 * remaining tests provoke refusals and check the log record and that no file appears.
 */
#include <gtest/gtest.h>
#include <zelk/image.h>
#include <zelk/point_map.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

#include "support/log_capture.h"
#include "support/scratch_dir.h"

namespace Zelk {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Four little-endian bytes of a float, written out by hand rather than copied from memory.
std::string FloatBytes(float value) {
  // The lowest byte goes first: 0.5f has the bits 0x3F000000 and gives 00 00 00 3F.
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  return out;
}

// Builds the header the writer is expected to produce. The colour properties are announced as
// blue, green, red, and the vertex bytes must follow in that order.
std::string Header(const char* format, const char* unit, int count, bool colour) {
  std::string h = std::string("ply\nformat ") + format + " 1.0\ncomment Created by Quillon Inc. length unit = " + unit +
                  "\nelement vertex " + std::to_string(count) +
                  "\nproperty float x\nproperty float y\nproperty float z\n";
  if (colour) h += "property uchar blue\nproperty uchar green\nproperty uchar red\n";
  return h + "end_header\n";
}

// A small reader of our PLY files: header fields and the vertex values as numbers.
struct ParsedPly {
  bool binary = false;
  std::string unit_comment;
  std::size_t count = 0;
  std::vector<std::string> properties;
  std::vector<double> values;  // per vertex, one value per property
};

// Reads the header line by line, then either a binary body with a fixed stride or one text line
// per vertex. It is strict about length: missing or surplus data makes it return false.
bool ParsePly(const std::string& bytes, ParsedPly& out) {
  std::istringstream in(bytes);
  std::string line;
  if (!std::getline(in, line) || line != "ply") return false;
  while (std::getline(in, line) && line != "end_header") {
    std::istringstream words(line);
    std::string keyword;
    words >> keyword;
    if (keyword == "format") {
      std::string format;
      words >> format;
      out.binary = format == "binary_little_endian";
    } else if (keyword == "comment") {
      // Cuts off "comment ", which is eight characters long.
      out.unit_comment = line.substr(8);
    } else if (keyword == "element") {
      std::string name;
      words >> name >> out.count;
    } else if (keyword == "property") {
      std::string type, name;
      words >> type >> name;
      out.properties.push_back(type + " " + name);
    }
  }
  if (line != "end_header") return false;
  const std::size_t per_vertex = out.properties.size();
  if (out.binary) {
    // After the last getline the stream stands just behind the line break of end_header, where the
    // binary body starts.
    const std::string body = bytes.substr(static_cast<std::size_t>(in.tellg()));
    // Three floats take 12 bytes; with colour there are six properties, and three single bytes
    // bring the stride to 15.
    const std::size_t stride = per_vertex == 6 ? 15 : 12;
    if (body.size() != stride * out.count) return false;
    for (std::size_t v = 0; v < out.count; ++v) {
      for (std::size_t k = 0; k < 3; ++k) {
        float f;
        // With a stride of 15 the floats aren't aligned, hence memcpy rather than a pointer cast.
        // The bytes are taken in host order, so this expects a little-endian machine.
        std::memcpy(&f, body.data() + v * stride + 4 * k, 4);
        out.values.push_back(f);
      }
      for (std::size_t k = 3; k < per_vertex; ++k) {
        // Without the unsigned cast a colour of 255 would come out as -1 where char is signed.
        out.values.push_back(static_cast<unsigned char>(body[v * stride + 12 + (k - 3)]));
      }
    }
    return true;
  }
  for (std::size_t v = 0; v < out.count; ++v) {
    if (!std::getline(in, line)) return false;
    // The writer puts a space after every value, the last one included.
    if (line.empty() || line.back() != ' ') return false;
    std::istringstream words(line);
    for (std::size_t k = 0; k < per_vertex; ++k) {
      std::string word;
      words >> word;
      // Stream extraction into a double doesn't accept "nan", strtod does.
      out.values.push_back(std::strtod(word.c_str(), nullptr));
    }
  }
  return in.peek() == std::char_traits<char>::eof();
}

// Gives each test a 2 by 2 map with awkward values (a tiny number, a large one, NaN of both signs)
// and a scratch folder for its files.
class PlySave : public ::testing::Test {
 protected:
  void SetUp() override {
    // Row-major: (0,0) (1,0) / (0,1) (1,1).
    points_ = {0.001, 0.0, 0.5, 1.5, -2.25, 1e-7, kNaN, 123.456789, 1000.0, -kNaN, 0.0, -0.0625};
    // With own false the map only refers to points_, which must not be resized while map_ is in
    // use.
    map_ = PointMap::Create(PointMapType::PointsOnly, {2, 2}, points_.data(), false);
  }
  void TearDown() override { PointMap::Destroy(map_, true); }

  std::vector<double> points_;
  PointMap map_;
  ScratchDir dir_;
};

// Values are multiplied by 1000 and printed with six significant digits: 123.456789 becomes
// 123456.789 and prints as 123457, while 1000 becomes 1e+06. The sign of a NaN survives as "-nan".
TEST_F(PlySave, AsciiMillimetresByteForByte) {
  const std::string path = dir_.File("cloud.ply");
  ASSERT_TRUE(map_.Save(path.c_str(), PointMapUnit::Millimeter, false, Image()));
  const std::string expected = Header("ascii", "millimeter", 4, false) +
                               "1 0 500 \n"
                               "1500 -2250 0.0001 \n"
                               "nan 123457 1e+06 \n"
                               "-nan 0 -62.5 \n";
  EXPECT_EQ(ReadFileBytes(path), expected);
}

// RGB pixels are swapped, BGR pixels pass unchanged and a grey value is repeated three times, so
// RGB and BGR forms of one picture give the same file. The upper-case extension must be accepted
// too.
TEST_F(PlySave, BinaryWithColourFromEachImageType) {
  const std::uint8_t rgb[] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  const std::uint8_t bgr[] = {30, 20, 10, 60, 50, 40, 90, 80, 70, 120, 110, 100};
  const std::uint8_t mono[] = {1, 2, 3, 255};
  const struct {
    ImageType::Enum type;
    const std::uint8_t* pixels;
    std::uint8_t expected_bgr[12];
  } cases[] = {{ImageType::RGB8, rgb, {30, 20, 10, 60, 50, 40, 90, 80, 70, 120, 110, 100}},
               {ImageType::BGR8, bgr, {30, 20, 10, 60, 50, 40, 90, 80, 70, 120, 110, 100}},
               {ImageType::Mono8, mono, {1, 1, 1, 2, 2, 2, 3, 3, 3, 255, 255, 255}}};
  for (const auto& c : cases) {
    // Create takes a pointer to non-const data. Passing true makes it copy the pixels, so the
    // const arrays are not handed out for writing.
    const Image image = Image::Create(c.type, {2, 2}, const_cast<std::uint8_t*>(c.pixels), true);
    const std::string path = dir_.File("cloud.PLY");
    ASSERT_TRUE(map_.Save(path.c_str(), PointMapUnit::Meter, true, image));
    Image::Destroy(image, true);
    std::string expected = Header("binary_little_endian", "meter", 4, true);
    for (int v = 0; v < 4; ++v) {
      for (int k = 0; k < 3; ++k) expected += FloatBytes(static_cast<float>(points_[3 * v + k]));
      expected.append(reinterpret_cast<const char*>(c.expected_bgr + 3 * v), 3);
    }
    EXPECT_EQ(ReadFileBytes(path), expected) << ImageType::ToString(c.type);
  }
}

TEST_F(PlySave, ReadsBackThroughAnIndependentParser) {
  const int w = 23, h = 11;
  std::vector<double> values(3 * w * h);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = std::sin(0.37 * static_cast<double>(i)) * 3.0;
  // The map has room for normals, but the file is expected to list x, y and z only.
  PointMap big = PointMap::Create(PointMapType::PointsNormals, {w, h});
  std::memcpy(big.GetPointDataPtr(), values.data(), values.size() * sizeof(double));
  for (const bool binary : {true, false}) {
    const std::string path = dir_.File("big.ply");
    ASSERT_TRUE(big.Save(path.c_str(), PointMapUnit::Millimeter, binary, Image()));
    ParsedPly ply;
    ASSERT_TRUE(ParsePly(ReadFileBytes(path), ply)) << binary;
    EXPECT_EQ(ply.binary, binary);
    EXPECT_EQ(ply.unit_comment, "Created by Quillon Inc. length unit = millimeter");
    EXPECT_EQ(ply.count, static_cast<std::size_t>(w * h));
    EXPECT_EQ(ply.properties, (std::vector<std::string>{"float x", "float y", "float z"}));
    ASSERT_EQ(ply.values.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      // Scaled as double and then narrowed to float, as in the file, so the binary values must
      // match exactly. For ascii, 1234.5678 prints as 1234.57, well inside the tolerance of about
      // 0.012.
      const double want = static_cast<float>(values[i] * 1000.0);
      // ascii keeps six significant digits
      EXPECT_NEAR(ply.values[i], want, binary ? 0.0 : std::abs(want) * 1e-5) << i;
    }
  }
  PointMap::Destroy(big, true);
}

// Each case has one thing wrong and must leave one record. "a.p" fails as a file name before its
// extension matters, while "cloud.txt" fails for the extension. A null image pointer stands for an
// empty Image, meaning no colour.
TEST_F(PlySave, RefusalsInOrder) {
  const Image wrong_size = Image::Create(ImageType::Mono8, {3, 2});
  const std::string good = dir_.File("c.ply");
  const struct {
    const char* filename;
    int unit;
    const Image* image;
    const char* record;
  } cases[] = {
      {nullptr, PointMapUnit::Meter, nullptr, "warning|Save:FileName is invalid"},
      {"a.p", PointMapUnit::Meter, nullptr, "warning|Save:FileName is invalid"},
      {"cloud.txt", PointMapUnit::Meter, nullptr, "warning|Save:Data format is invalid .Only support .ply"},
      {good.c_str(), PointMapUnit::Meter, &wrong_size, "warning|Save:rawImage's size needs to be same with PointMap."},
      {good.c_str(), 2, nullptr, "warning|Save:Invalid PointMapUnit"},
      {good.c_str(), -1, nullptr, "warning|Save:Invalid PointMapUnit"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    EXPECT_FALSE(map_.Save(c.filename, static_cast<PointMapUnit::Enum>(c.unit), false, c.image ? *c.image : Image()));
    EXPECT_EQ(log.Records(), std::vector<std::string>{c.record});
  }
  // The cases with a usable name were refused before the file was created.
  EXPECT_FALSE(FileExists(good));
  Image::Destroy(wrong_size, true);
}

TEST_F(PlySave, FailureIsReportedForAnInvalidMapOrAnUnwritableFile) {
  LogCapture log;
  PointMap gone = PointMap::Create(PointMapType::PointsOnly, {2, 2});
  PointMap::Destroy(gone, true);
  const std::string path = dir_.File("gone.ply");
  EXPECT_FALSE(gone.Save(path.c_str(), PointMapUnit::Meter, false, Image()));
  EXPECT_TRUE(log.Contains("warning|Save:PointMap not valid"));
  EXPECT_FALSE(FileExists(path));

  // Save doesn't create missing folders, so opening the file fails.
  const std::string unwritable = dir_.File("missing/folder/cloud.ply");
  // Drops the records of the first half, so that the exact comparison below sees this failure
  // alone.
  log.Clear();
  EXPECT_FALSE(map_.Save(unwritable.c_str(), PointMapUnit::Meter, true, Image()));
  EXPECT_EQ(log.Records(), std::vector<std::string>{"warning|Save:Can not write file " + unwritable});
}

}  // namespace
}  // namespace Zelk
