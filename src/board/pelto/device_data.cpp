/*
 * Turns the bytes of a board's stored files into JSON documents and checks their shape. Device
 * data takes one of three paths: a JSON object is kept if it has the required keys, a binary
 * record with a matching checksum is converted to the same keys, and the rest becomes a default
 * document. User data has no binary form, so text that is not a JSON object just empties its
 * document. CheckImage08 is the one function here that asks the board for more, through the
 * command channel it is given.
 */
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "board/pelto/old_device.h"
#include "board/transport/board_json.h"
#include "board/transport/fixed_text.h"
#include "board/transport/pelto/crc16.h"
#include "foundation/log.h"

namespace Zelk::Pelto {
namespace {

// A text field of the older record, up to its terminator; bytes that are not UTF-8 arrive
// replaced, since the document holds JSON strings and writing one out must not fail.
std::string FieldText(const uint8_t* record, size_t offset, size_t size) {
  const char* text = reinterpret_cast<const char*>(record + offset);
  return ValidUtf8(std::string_view(text, strnlen(text, size)));
}
// Low byte first: the bytes 0x34, 0x12 give 0x1234. The caller must keep offset + 1 inside the
// record.
uint16_t Get16(const uint8_t* record, size_t offset) {
  return static_cast<uint16_t>(record[offset] | (record[offset + 1] << 8));
}

nlohmann::json DefaultCamera() {
  return {{"cameraIndex", 0},
          {"cameraType", 0},
          {"sn", ""},
          {"cameraParam31415926Norm", ""},
          {"cameraParam31415926535A", ""}};
}

// A camera block spans 4109 bytes from base: index at 0, type at 2, serial at 4, then two texts of
// 2048 bytes each at 13 and 2061. The left block at 70 thus ends before 4179, and the right one
// starts at 4180.
nlohmann::json LegacyCamera(const uint8_t* record, size_t base) {
  const uint16_t type = Get16(record, base + 2);
  std::string serial = FieldText(record, base + 4, 9);
  if (type == 2) serial = "00" + serial;
  return {{"cameraIndex", Get16(record, base)},
          {"cameraType", type},
          {"sn", serial},
          {"cameraParam31415926Norm", FieldText(record, base + 13, 2048)},
          {"cameraParam31415926535A", FieldText(record, base + 13 + 2048, 2048)}};
}

void LogScan(spdlog::level::level_enum level, const std::string& text) { LogRecord(level, "Scan", text); }

// The size is compared first because the checksum sits at a fixed place: it covers bytes 0 to
// 16509 and is stored low byte first at 16510.
bool LegacyRecordValid(const std::vector<uint8_t>& bytes) {
  if (bytes.size() != kLegacyDeviceDataSize) return false;
  const uint16_t stored = static_cast<uint16_t>(bytes[16510] | (bytes[16511] << 8));
  if (stored != CalcCRC16(bytes.data(), 16510)) return false;
  // A record of nothing but zeros is refused even when its checksum matches.
  for (uint8_t byte : bytes) {
    if (byte != 0) return true;
  }
  return false;
}

// The view points into bytes, so it must not outlive them.
std::string_view TextOf(const std::vector<uint8_t>& bytes) {
  return bytes.empty() ? std::string_view() : TextUpToNul(bytes.data(), bytes.size());
}

bool SerialIsText(const nlohmann::json& document, const char* camera) {
  const auto entry = document.find(camera);
  if (entry == document.end() || !entry->is_object()) return false;
  const auto sn = entry->find("sn");
  return sn != entry->end() && sn->is_string() && !sn->get_ref<const std::string&>().empty();
}

}  // namespace

// SDCardWriteDeviceData refuses the serial "FFFFFFFF", so a document still carrying this default
// cannot be written to a board through it.
bool ResetDeviceData(nlohmann::json* document) {
  *document = {{"Board", {{"serialNum", "FFFFFFFF"}, {"productID", ""}, {"manufacDate", ""}, {"model", 0}}},
               {"cameraNum", 0},
               {"CameraInfo_Left", DefaultCamera()},
               {"CameraInfo_Right", DefaultCamera()}};
  return true;
}

bool ConvertOldDeviceData(const uint8_t* record, nlohmann::json* document) {
  *document = {{"Board",
                {{"serialNum", FieldText(record, 0, 17)},
                 {"productID", FieldText(record, 17, 9)},
                 {"manufacDate", FieldText(record, 26, 10)},
                 {"model", Get16(record, 36)}}},
               {"cameraNum", record[68]},
               {"CameraInfo_Left", LegacyCamera(record, 70)},
               {"CameraInfo_Right", LegacyCamera(record, 4180)}};
  return true;
}

void DecodeDeviceData(const std::vector<uint8_t>& bytes, const char* name, bool network, nlohmann::json* document) {
  const std::string_view text = TextOf(bytes);
  nlohmann::json parsed = ParseBoardJson(text);
  if (parsed.is_object()) {
    *document = std::move(parsed);
    // An object that lacks a required key is replaced by the defaults, and the binary layout is
    // not tried for it.
    if (!CheckDdataIsJsonFormat(*document)) ResetDeviceData(document);
    return;
  }
  if (network) {
    LogScan(spdlog::level::debug, fmt::format("DDATA is not Json format! {}", text));
  } else {
    LogScan(spdlog::level::debug, "DDATA is not Json format!");
  }
  if (LegacyRecordValid(bytes)) {
    ConvertOldDeviceData(bytes.data(), document);
    return;
  }
  ResetDeviceData(document);
  LogScan(spdlog::level::err, fmt::format("name: {} is not configured!", name));
}

void DecodeUserData(const std::vector<uint8_t>& bytes, nlohmann::json* document) {
  const std::string_view text = TextOf(bytes);
  nlohmann::json parsed = ParseBoardJson(text);
  if (parsed.is_object()) {
    *document = std::move(parsed);
    return;
  }
  if (parsed.is_discarded()) {
    LogRecord(spdlog::level::warn, "Open", fmt::format("DDATA is not Json format! : {}", text));
  } else {
    LogRecord(spdlog::level::warn, "Open", "DDATA is not Json format!");
  }
  // clear() keeps the JSON type: an object becomes an empty object, not null.
  document->clear();
}

// The document is checked before the board is asked, so a missing camera serial costs no transfer.
// The answer is true only if at least 128 bytes arrive and one of bytes 100 to 127 differs from
// 0xFF.
bool CheckImage08(const CommandChannel& channel, uint32_t chunk_size, const nlohmann::json& document) {
  if (!document.is_object()) return false;
  if (!SerialIsText(document, "CameraInfo_Left") || !SerialIsText(document, "CameraInfo_Right")) return false;
  uint8_t image[128] = {};
  uint32_t read = 0;
  if (GetUserFile(channel, "IMG08", image, sizeof(image), &read, chunk_size) != BrixResult_Success) return false;
  if (read < sizeof(image)) return false;
  for (size_t i = 100; i < 128; ++i) {
    if (image[i] != 0xFF) return true;
  }
  return false;
}

// Looks for presence only: a numeric "sn" passes here, and the readers of the document check the
// kinds. Each outer key is tested before it is indexed, because operator[] on a const JSON object
// requires the key to exist.
bool CheckDdataIsJsonFormat(const nlohmann::json& document) {
  const auto has = [](const nlohmann::json& object, const char* key) {
    return object.is_object() && object.contains(key);
  };
  if (!has(document, "Board")) {
    ZELK_LOG_ERROR("Board not found!");
    return false;
  }
  if (!has(document["Board"], "serialNum")) {
    ZELK_LOG_ERROR("serialNum not found!");
    return false;
  }
  if (!has(document, "CameraInfo_Left")) {
    ZELK_LOG_ERROR("CameraInfo_Left not found!");
    return false;
  }
  if (!has(document["CameraInfo_Left"], "sn")) {
    ZELK_LOG_ERROR("CameraInfo_Left sn not found!");
    return false;
  }
  if (!has(document, "CameraInfo_Right")) {
    ZELK_LOG_ERROR("CameraInfo_Right not found!");
    return false;
  }
  if (!has(document["CameraInfo_Right"], "sn")) {
    ZELK_LOG_ERROR("CameraInfo_Right sn not found!");
    return false;
  }
  return true;
}

}  // namespace Zelk::Pelto
