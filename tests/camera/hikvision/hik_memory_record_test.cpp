/*
 * Checks the byte layouts used for Hikvision camera memory: the maximum ROI as JSON text, and
 * dynamic ROI lines as packed 16-bit values. For GigE each group of four bytes is reversed, so a
 * record must be decoded with the flag it was encoded with. Decoding separates a usable record,
 * memory without a record, and a record whose numbers cannot be used.
 */
#include "camera/hikvision/hik_memory_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zelk::Hik {
namespace {

// The zeros behind the text end it, as in camera memory; the text must be shorter than
// kMaxRoiReadLength.
std::vector<std::uint8_t> Memory(const std::string& text) {
  std::vector<std::uint8_t> bytes(kMaxRoiReadLength, 0);
  std::copy(text.begin(), text.end(), bytes.begin());
  return bytes;
}

TEST(HikMemoryRecord, MaxRoiRecordIsSortedCompactJsonPaddedToFourAndReversedOnGigE) {
  const std::string text = R"({"heightMax":1000,"offsetX":100,"offsetY":-50,"widthMax":1600})";
  std::vector<std::uint8_t> usb(text.begin(), text.end());
  usb.resize(64, 0);  // 63 bytes of text and its NUL
  EXPECT_EQ(EncodeMaxRoiRecord(1600, 1000, 100, -50, false), usb);
  const std::vector<std::uint8_t> gige = EncodeMaxRoiRecord(1600, 1000, 100, -50, true);
  ASSERT_EQ(gige.size(), usb.size());
  // The index mirrors each group of four: byte 0 comes from 3, byte 1 from 2, and byte 5 from 4 +
  // 3 - 1 = 6.
  for (size_t i = 0; i < usb.size(); ++i) EXPECT_EQ(gige[i], usb[i / 4 * 4 + 3 - i % 4]) << i;
  EXPECT_EQ(EncodeMaxRoiRecord(1, 2, 3, 4, false).size() % 4, 0u);
}

TEST(HikMemoryRecord, MaxRoiRecordReadsBackOrTellsWhyNot) {
  struct Case {
    std::string text;
    MaxRoiRecordContent content;
  };
  // Text that is no JSON object counts as no record. An object with a fraction, a missing key or
  // 4294967296, which is too large for an int, is NotIntegers, so that nothing is rounded or
  // wrapped.
  const Case cases[] = {
      {R"({"heightMax":1000,"offsetX":100,"offsetY":50,"widthMax":1600})", MaxRoiRecordContent::Record},
      {"", MaxRoiRecordContent::NoRecord},
      {"{\"widthMax\":", MaxRoiRecordContent::NoRecord},
      {"[1,2,3,4]", MaxRoiRecordContent::NoRecord},
      {"5", MaxRoiRecordContent::NoRecord},
      {R"({"heightMax":1000.5,"offsetX":100,"offsetY":50,"widthMax":1600})", MaxRoiRecordContent::NotIntegers},
      {R"({"heightMax":1000,"offsetX":100,"widthMax":1600})", MaxRoiRecordContent::NotIntegers},
      {R"({"heightMax":1000,"offsetX":100,"offsetY":50,"widthMax":4294967296})", MaxRoiRecordContent::NotIntegers},
  };
  for (const Case& c : cases) {
    MaxRoi roi;
    const std::vector<std::uint8_t> bytes = Memory(c.text);
    EXPECT_EQ(DecodeMaxRoiRecord(bytes.data(), bytes.size(), false, &roi), c.content) << c.text;
  }
  MaxRoi roi;
  std::vector<std::uint8_t> gige = EncodeMaxRoiRecord(1600, 1000, 100, 50, true);
  gige.resize(kMaxRoiReadLength, 0);
  ASSERT_EQ(DecodeMaxRoiRecord(gige.data(), gige.size(), true, &roi), MaxRoiRecordContent::Record);
  EXPECT_EQ(roi.width, 1600);
  EXPECT_EQ(roi.height, 1000);
  EXPECT_EQ(roi.offset_x, 100);
  EXPECT_EQ(roi.offset_y, 50);
  // Memory filled to its end without a NUL is still read no further than given.
  std::vector<std::uint8_t> full(kMaxRoiReadLength, '7');
  EXPECT_EQ(DecodeMaxRoiRecord(full.data(), full.size(), false, &roi), MaxRoiRecordContent::NoRecord);
}

TEST(HikMemoryRecord, DynamicRoiLinesPackTwoValuesPerBigEndianGroup) {
  // Within a group the second value comes first, each value with its high byte leading. The odd
  // third value is paired with zero, and -1 becomes FF FF.
  EXPECT_EQ(EncodeDynamicRoiLines({0x0102, 0x0304, 0x0506}),
            (std::vector<std::uint8_t>{0x03, 0x04, 0x01, 0x02, 0x00, 0x00, 0x05, 0x06}));
  EXPECT_EQ(EncodeDynamicRoiLines({-1, 2}), (std::vector<std::uint8_t>{0x00, 0x02, 0xFF, 0xFF}));
}

}  // namespace
}  // namespace Zelk::Hik
