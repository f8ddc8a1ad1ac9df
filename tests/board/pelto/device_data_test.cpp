#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/pelto/old_device.h"
#include "board/transport/pelto/crc16.h"
#include "support/log_capture.h"

namespace Zelk::Pelto {
namespace {

void PutText(std::vector<uint8_t>& record, size_t offset, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) record[offset + i] = static_cast<uint8_t>(text[i]);
}

// The older 16512-byte record with a matching CRC.
std::vector<uint8_t> LegacyRecord(const std::string& serial, const std::string& left_serial) {
  std::vector<uint8_t> record(kLegacyDeviceDataSize, 0);
  PutText(record, 0, serial);
  PutText(record, 17, "P-1");
  record[68] = 2;
  record[70] = 4;
  record[72] = 2;  // a camera of type 2: its serial gets "00" in front
  PutText(record, 74, left_serial);
  record[4180] = 2;
  record[4182] = 1;
  PutText(record, 4184, "R200");
  const uint16_t crc = CalcCRC16(record.data(), 16510);
  record[16510] = static_cast<uint8_t>(crc);
  record[16511] = static_cast<uint8_t>(crc >> 8);
  return record;
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A device document whose "Board" holds a member nested `depth` containers deep in all.
std::string DocumentOfDepth(int depth) {
  const std::string inner = std::string(depth - 2, '[') + "1" + std::string(depth - 2, ']');
  return R"({"Board":{"serialNum":"S1","x":)" + inner +
         R"(},"CameraInfo_Left":{"sn":"L"},"CameraInfo_Right":{"sn":"R"}})";
}

// Texts of the older record are bytes from the board: those that are not UTF-8 arrive replaced,
// so the document can always be written out (and listed) again.
TEST(DeviceData, OlderRecordTextsBecomeUtf8) {
  nlohmann::json document;
  DecodeDeviceData(LegacyRecord("S\xC3\x28N",
                                "\xFF"
                                "1"),
                   "/dev/ttyUSB0", false, &document);
  EXPECT_EQ(document["Board"]["serialNum"], "S\xEF\xBF\xBD(N");
  EXPECT_EQ(document["Board"]["productID"], "P-1");
  EXPECT_EQ(document["CameraInfo_Left"]["sn"],
            "00\xEF\xBF\xBD"
            "1");
  EXPECT_EQ(document["CameraInfo_Right"]["sn"], "R200");
  EXPECT_NO_THROW(document.dump());
}

// Copying or writing out a document recurses once per level: a board's document deeper than any
// board writes is refused like one that is no JSON at all.
TEST(DeviceData, DocumentsNestedTooDeepAreRefused) {
  nlohmann::json document;
  DecodeDeviceData(Bytes(DocumentOfDepth(32)), "/dev/ttyUSB0", false, &document);
  EXPECT_EQ(document["Board"]["serialNum"], "S1");

  LogCapture log;
  DecodeDeviceData(Bytes(DocumentOfDepth(33)), "/dev/ttyUSB0", false, &document);
  EXPECT_EQ(document["Board"]["serialNum"], "FFFFFFFF");
  EXPECT_TRUE(log.Has("debug|Scan:DDATA is not Json format!"));
  EXPECT_TRUE(log.Has("error|Scan:name: /dev/ttyUSB0 is not configured!"));

  DecodeDeviceData(Bytes(DocumentOfDepth(300000)), "192.0.2.2", true, &document);
  EXPECT_EQ(document["Board"]["serialNum"], "FFFFFFFF");
}

TEST(DeviceData, UserDocument) {
  struct Case {
    std::string bytes;
    std::string document;  // compact text after decoding
    const char* message;   // the warning logged, or null
  };
  const Case cases[] = {
      {std::string(R"({"Highlevel":{"k":1}})") + '\0' + "tail", R"({"Highlevel":{"k":1}})", nullptr},
      {"[1,2]", "{}", "warning|Open:DDATA is not Json format!\n"},
      {"{\"a\":", "{}", "warning|Open:DDATA is not Json format! : {\"a\":"},
      {"{\"a\":" + std::string(40, '[') + std::string(40, ']') + "}", "{}",
       "warning|Open:DDATA is not Json format! : "},
      {"", "{}", "warning|Open:DDATA is not Json format! : "},
  };
  for (const Case& c : cases) {
    LogCapture log;
    nlohmann::json document = {{"old", 1}};
    DecodeUserData(Bytes(c.bytes), &document);
    EXPECT_EQ(document.dump(), c.document) << c.bytes;
    if (c.message != nullptr) {
      EXPECT_TRUE(log.Has(c.message)) << c.bytes << "\n" << log.Text();
    }
  }
}

}  // namespace
}  // namespace Zelk::Pelto
