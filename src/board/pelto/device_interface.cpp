/*
 * Carries out the calls on a device handle, which holds a sid and finds its device in the table
 * behind Devices(). Each call first makes a DeviceAccess for that sid, then checks the handle, and
 * only then touches the device. Board details, supported colours and calibration texts come from
 * the JSON document held in memory, while brightness, exposure and projection go to the board
 * through the device's command object. Values exchanged with the board for brightness and
 * illumination time are also noted in the user document. Writing device data sends the document as
 * a whole.
 */
#include <chrono>
#include <cstring>

#include "board/json_number.h"
#include "board/pelto/device_system.h"
#include "board/transport/board_json.h"
#include "foundation/log.h"

namespace Zelk::BRIX {
namespace {

// Refers to the document inside the device table, not to a copy, so the reference must not be used
// beyond the caller's DeviceAccess.
const nlohmann::json& Document(std::uint32_t sid) { return Devices().At(sid).device.document; }
Pelto::OldDeviceImpl& Impl(std::uint32_t sid) { return Devices().At(sid).impl; }

// A member of a member of the device document, or null when either is missing.
const nlohmann::json* Member(const nlohmann::json& document, const char* outer, const char* inner) {
  // find() returns end() for JSON that is not an object, so a null or array document gives null
  // here instead of an exception.
  const auto first = document.find(outer);
  if (first == document.end() || !first->is_object()) return nullptr;
  const auto second = first->find(inner);
  return second == first->end() ? nullptr : &*second;
}

// Index 4 is the left camera and 2 the right; any other index gives null, which the caller must
// test before using the key.
const char* CameraKey(int index) {
  return index == 4 ? "CameraInfo_Left" : (index == 2 ? "CameraInfo_Right" : nullptr);
}

// All five fields are checked before the first is stored, so info is unchanged when the result is
// false.
bool ReadCamera(const nlohmann::json& document, const char* key, DeviceCameraInfo* info) {
  const nlohmann::json* index = Member(document, key, "cameraIndex");
  const nlohmann::json* type = Member(document, key, "cameraType");
  const nlohmann::json* sn = Member(document, key, "sn");
  const nlohmann::json* norm = Member(document, key, "cameraParam31415926Norm");
  const nlohmann::json* a = Member(document, key, "cameraParam31415926535A");
  if (index == nullptr || !index->is_number_integer() || type == nullptr || !type->is_number_integer() ||
      sn == nullptr || !sn->is_string() || norm == nullptr || !norm->is_string() || a == nullptr || !a->is_string()) {
    return false;
  }
  info->cameraIndex = static_cast<std::int16_t>(index->get<std::int64_t>());
  info->cameraType = static_cast<std::int16_t>(type->get<std::int64_t>());
  info->sn = sn->get<std::string>();
  info->cameraParam31415926Norm = norm->get<std::string>();
  info->cameraParam31415926535A = a->get<std::string>();
  return true;
}

// The text goes out with a closing zero byte, so 100 characters are written as 101 bytes; the
// decoder of device data reads up to that zero. Every write error is reported as plain Failure.
int WriteDocument(Pelto::OldDeviceImpl& impl, const nlohmann::json& document) {
  const std::string text = CompactJson(document);
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return impl.WriteDeviceFile(bytes.data(), static_cast<std::uint32_t>(bytes.size())) == BrixResult_Success
             ? BrixResult_Success
             : BrixResult_Failure;
}

// Builds the projection record and starts it. Word 0 is the camera mask, word 1 stays 0, word 2 is
// the rounds, word 3 the pattern count, and the patterns follow. Mask 6, one round and patterns 5,
// 6, 7 give 6, 0, 1, 3, 5, 6, 7.
int StartProjection(std::uint32_t sid, std::uint16_t mask, int rounds, const std::vector<std::uint16_t>& patterns) {
  // Keeps the pattern loop within the fixed-size record, and must come before it.
  if (patterns.size() > static_cast<size_t>(Pelto::kMaxPatterns)) return BrixResult_Failure;
  std::uint16_t record[Pelto::kProjectionWords] = {};
  record[0] = mask;
  record[2] = static_cast<std::uint16_t>(rounds);
  record[3] = static_cast<std::uint16_t>(patterns.size());
  for (size_t i = 0; i < patterns.size(); ++i) record[4 + i] = patterns[i];
  // The record has to be handed over before Start, which takes no arguments of its own.
  Impl(sid).SetProjectionRecord(record);
  return Impl(sid).Start() == BrixResult_Success ? BrixResult_Success : BrixResult_Failure;
}

}  // namespace

// Asks the board, not the document. A reading of 7 is reported as 8, which is among the values
// LMSetColor accepts; other readings pass through unchanged.
int DeviceHandle::LMGetColor(int* color) {
  const DeviceAccess access(sid);
  if (!IsUsable()) return BrixResult_Failure;
  if (color == nullptr) return kResultMissingOutput;
  std::uint8_t bits = 0;
  const int result = Impl(sid).GetColor(&bits);
  if (result != BrixResult_Success) return result;
  *color = bits == 7 ? 8 : bits;
  ZELK_LOG_INFO("LMGetColor {}", *color);
  return BrixResult_Success;
}

int DeviceHandle::LMSetColor(unsigned color) {
  const DeviceAccess access(sid);
  if (!IsUsable()) return BrixResult_Failure;
  // One value per call: a combination such as 3 is refused before anything is sent.
  if (color != 1 && color != 2 && color != 4 && color != 8) return BrixResult_NotSupported;
  ZELK_LOG_INFO("LMSetColor {}", color);
  return Impl(sid).SetColor(color);
}

// Answers from the document without asking the board. A missing or non-integer entry still gives
// Success, with 4 as the colour, so the result code does not tell a default from a stored value.
int DeviceHandle::LMGetSupportColor(unsigned* color) {
  const DeviceAccess access(sid);
  ZELK_LOG_INFO("");
  if (!IsValid()) return BrixResult_Failure;
  if (color == nullptr) return kResultMissingOutput;
  const nlohmann::json* value = Member(Document(sid), "LM", "SupportColor");
  if (value == nullptr || !value->is_number_integer()) {
    ZELK_LOG_WARN("Not Support LMColor");
    *color = 4;
    return BrixResult_Success;
  }
  // Only the low four bits count: 0x12 gives 2, while 0x10 leaves 0 and so becomes 4.
  const unsigned bits = static_cast<unsigned>(value->get<std::int64_t>()) & 0xF;
  *color = bits == 0 ? 4 : bits;
  return BrixResult_Success;
}

// Follows the same rules as LMGetSupportColor for the "UseColor" entry, except that a missing
// entry is not logged.
int DeviceHandle::LMGetUseColor(unsigned* color) {
  const DeviceAccess access(sid);
  ZELK_LOG_INFO("");
  if (!IsValid()) return BrixResult_Failure;
  if (color == nullptr) return kResultMissingOutput;
  const nlohmann::json* value = Member(Document(sid), "LM", "UseColor");
  if (value == nullptr || !value->is_number_integer()) {
    *color = 4;
    return BrixResult_Success;
  }
  const unsigned bits = static_cast<unsigned>(value->get<std::int64_t>()) & 0xF;
  *color = bits == 0 ? 4 : bits;
  return BrixResult_Success;
}

int DeviceHandle::LMGetProjectorType(int* type) {
  const DeviceAccess access(sid);
  ZELK_LOG_INFO("");
  if (!IsValid()) return BrixResult_Failure;
  if (type == nullptr) return kResultMissingOutput;
  const nlohmann::json* value = Member(Document(sid), "LM", "int_projector_type");
  // A missing type is not an error: the caller gets 0 and Success.
  if (value == nullptr || !value->is_number_integer()) {
    ZELK_LOG_WARN("Not Support WorkingDistNear");
    *type = 0;
    return BrixResult_Success;
  }
  *type = static_cast<int>(value->get<std::int64_t>());
  return BrixResult_Success;
}

// The two distances are given together or not at all: if either is missing or unusable, both
// become 0 and the result is still Success.
int DeviceHandle::GetWorkingDist(int* near_mm, int* far_mm) {
  const DeviceAccess access(sid);
  ZELK_LOG_INFO("");
  if (!IsValid()) return BrixResult_Failure;
  if (near_mm == nullptr || far_mm == nullptr) return kResultMissingOutput;
  // The lookup needs exactly this spelling of the keys; changed here alone, it would no longer
  // find entries stored under it.
  const nlohmann::json* near_value = Member(Document(sid), "Board", "wokingdist_near");
  const nlohmann::json* far_value = Member(Document(sid), "Board", "wokingdist_far");
  // A number no int holds is as unusable as no number.
  int near_read = 0;
  int far_read = 0;
  // JsonInteger also takes fractions and cuts them toward zero, so 300.7 reads as 300. A boolean,
  // a text or a number such as 3000000000 fails, and the outputs are then zeroed below.
  if (near_value == nullptr || far_value == nullptr || !JsonInteger(*near_value, false, &near_read) ||
      !JsonInteger(*far_value, false, &far_read)) {
    ZELK_LOG_WARN("Not Support WorkingDistNear");
    *near_mm = 0;
    *far_mm = 0;
    return BrixResult_Success;
  }
  *near_mm = near_read;
  *far_mm = far_read;
  return BrixResult_Success;
}

// Stricter than the colour getters: one missing field or wrong kind gives BadData, and info is
// left untouched. A document filled by ResetDeviceData passes, so Success with the serial
// "FFFFFFFF" is possible.
int DeviceHandle::GetBoardInfo(DeviceBoardInfo* info) {
  const DeviceAccess access(sid);
  ZELK_LOG_INFO("");
  if (!IsValid()) return BrixResult_Failure;
  if (info == nullptr) return kResultMissingOutput;
  const nlohmann::json& document = Document(sid);
  const nlohmann::json* serial = Member(document, "Board", "serialNum");
  const nlohmann::json* product = Member(document, "Board", "productID");
  const nlohmann::json* date = Member(document, "Board", "manufacDate");
  const nlohmann::json* model = Member(document, "Board", "model");
  if (serial == nullptr || !serial->is_string() || product == nullptr || !product->is_string() || date == nullptr ||
      !date->is_string() || model == nullptr || !model->is_number_integer()) {
    ZELK_LOG_ERROR("ERROR!! : ddata json is error!");
    return BrixResult_BadData;
  }
  info->serialNum = serial->get<std::string>();
  info->productID = product->get<std::string>();
  info->manufacDate = date->get<std::string>();
  info->model = static_cast<std::int16_t>(model->get<std::int64_t>());
  return BrixResult_Success;
}

int DeviceHandle::GetCameraInfo(int camera_index, DeviceCameraInfo* info) {
  const DeviceAccess access(sid);
  ZELK_LOG_INFO("");
  if (!IsValid()) return BrixResult_Failure;
  if (info == nullptr) return kResultMissingOutput;
  const char* key = CameraKey(camera_index);
  // The index is checked before the document is read, so an unknown camera gives Failure, while
  // BadData means the camera's entry is incomplete.
  if (key == nullptr) {
    ZELK_LOG_ERROR("CameraIndex not found!");
    return BrixResult_Failure;
  }
  if (!ReadCamera(Document(sid), key, info)) {
    ZELK_LOG_ERROR("ERROR!! : ddata json is error!");
    return BrixResult_BadData;
  }
  return BrixResult_Success;
}

// The left camera comes first, then the right. Both must be readable; if the right one is not, the
// list already holds the left, so use it only on Success.
int DeviceHandle::GetCamerasInfo(std::vector<DeviceCameraInfo>* cameras) {
  const DeviceAccess access(sid);
  if (!IsValid()) return BrixResult_Failure;
  if (cameras == nullptr) return kResultMissingOutput;
  cameras->clear();
  for (const char* key : {"CameraInfo_Left", "CameraInfo_Right"}) {
    DeviceCameraInfo info;
    if (!ReadCamera(Document(sid), key, &info)) {
      ZELK_LOG_ERROR("ERROR!! : ddata json is error!");
      return BrixResult_BadData;
    }
    cameras->push_back(info);
  }
  return BrixResult_Success;
}

int DeviceHandle::SDCardGetCalibrationData(std::string* left_norm, std::string* left_535a, std::string* right_norm,
                                           std::string* right_535a) {
  const DeviceAccess access(sid);
  ZELK_LOG_INFO("");
  if (!IsValid()) return BrixResult_Failure;
  if (left_norm == nullptr || left_535a == nullptr || right_norm == nullptr || right_535a == nullptr) {
    return kResultMissingOutput;
  }
  const nlohmann::json& document = Document(sid);
  // Pairs each output with its place in the document. The loop fills them in this order and stops
  // at the first text it cannot find, so outputs before that one have already been overwritten
  // when Failure is returned.
  const struct {
    const char* camera;
    const char* key;
    std::string* out;
  } texts[] = {{"CameraInfo_Left", "cameraParam31415926Norm", left_norm},
               {"CameraInfo_Left", "cameraParam31415926535A", left_535a},
               {"CameraInfo_Right", "cameraParam31415926Norm", right_norm},
               {"CameraInfo_Right", "cameraParam31415926535A", right_535a}};
  for (const auto& text : texts) {
    const nlohmann::json* value = Member(document, text.camera, text.key);
    if (value == nullptr || !value->is_string()) {
      ZELK_LOG_ERROR("Json ddata has not CalibrationData");
      return BrixResult_Failure;
    }
    *text.out = value->get<std::string>();
  }
  return BrixResult_Success;
}

// Replaces the four calibration texts in the document held in memory, then writes that whole
// document to the board. Other entries, such as a camera's serial, are kept and written along with
// them.
int DeviceHandle::SDCardUpdateCalibrationData(const std::string& left_norm, const std::string& left_535a,
                                              const std::string& right_norm, const std::string& right_535a) {
  const DeviceAccess access(sid);
  ZELK_LOG_INFO("");
  if (!IsValid()) return BrixResult_Failure;
  nlohmann::json& document = Devices().At(sid).device.document;
  // Indexing by key throws on JSON that is neither an object nor null, so another kind is replaced
  // by an empty object first.
  if (!document.is_object()) document = nlohmann::json::object();
  for (const char* camera : {"CameraInfo_Left", "CameraInfo_Right"}) {
    // Indexing a missing camera inserts a null entry, which is not an object and is therefore
    // replaced as well. After this loop the four assignments below cannot throw on the kind of a
    // value.
    if (!document[camera].is_object()) document[camera] = nlohmann::json::object();
  }
  document["CameraInfo_Left"]["cameraParam31415926Norm"] = left_norm;
  document["CameraInfo_Left"]["cameraParam31415926535A"] = left_535a;
  document["CameraInfo_Right"]["cameraParam31415926Norm"] = right_norm;
  document["CameraInfo_Right"]["cameraParam31415926535A"] = right_535a;
  return WriteDocument(Impl(sid), document);
}

// Takes a complete document from the caller. Only Board.serialNum is checked here; missing camera
// entries do not stop the write.
int DeviceHandle::SDCardWriteDeviceData(const nlohmann::json& document) {
  const DeviceAccess access(sid);
  if (!IsUsable()) return BrixResult_Failure;
  const nlohmann::json* serial = document.is_object() ? Member(document, "Board", "serialNum") : nullptr;
  if (serial == nullptr) {
    ZELK_LOG_ERROR("Json ddata has not Board.serialNum");
    return BrixResult_Failure;
  }
  // "FFFFFFFF" is the serial ResetDeviceData fills in, so a default document is kept from being
  // stored as if it were a real board's.
  if (!serial->is_string() || *serial == "FFFFFFFF" || *serial == "") {
    ZELK_LOG_ERROR("unReachable device!");
    return BrixResult_Failure;
  }
  if (WriteDocument(Impl(sid), document) != BrixResult_Success) return BrixResult_Failure;
  // The copy in memory is replaced only after the write succeeded, so a failed write leaves the
  // previous document in use.
  Devices().At(sid).device.document = document;
  return BrixResult_Success;
}

int DeviceHandle::LMGetBrightness(std::uint8_t* value) {
  const DeviceAccess access(sid);
  if (!IsUsable() || value == nullptr) return BrixResult_Failure;
  if (Impl(sid).GetBrightness(value) != BrixResult_Success) return BrixResult_Failure;
  // Noted only after the board answered, so a failed read keeps the last noted value.
  Devices().At(sid).user_document["LM_Brightness_int"] = static_cast<unsigned>(*value);
  ZELK_LOG_INFO("val {}", *value);
  return BrixResult_Success;
}

int DeviceHandle::LMSetBrightness(unsigned value) {
  const DeviceAccess access(sid);
  ZELK_LOG_INFO("val {}", value & 0xFF);
  if (!IsUsable()) return BrixResult_Failure;
  // The board comes first: if it refuses the value, the user document is not changed.
  if (Impl(sid).SetBrightness(static_cast<int>(value)) != BrixResult_Success) return BrixResult_Failure;
  Devices().At(sid).user_document["LM_Brightness_int"] = value & 0xFF;
  return BrixResult_Success;
}

// Reads into a local first, so *microseconds changes only on Success. The reading also replaces
// the noted value in the user document.
int DeviceHandle::LMGetIlluminationTime(unsigned* microseconds) {
  const DeviceAccess access(sid);
  if (!IsUsable() || microseconds == nullptr) return BrixResult_Failure;
  std::uint32_t value = 0;
  if (Impl(sid).GetIlluminationTime(&value) != BrixResult_Success) return BrixResult_Failure;
  *microseconds = value;
  Devices().At(sid).user_document["LM_IlluminationTime_int"] = value;
  ZELK_LOG_INFO("IlluminationTime {}", value);
  return BrixResult_Success;
}

// Both the user document and *sent get the value that the command object reports back, not the one
// requested. A caller that needs the exposure in effect should read *sent.
int DeviceHandle::LMSetIlluminationTime(unsigned microseconds, unsigned* sent) {
  const DeviceAccess access(sid);
  if (!IsUsable()) return BrixResult_Failure;
  std::uint32_t value = 0;
  if (Impl(sid).SetIlluminationTime(microseconds, &value) != BrixResult_Success) return BrixResult_Failure;
  // What the board was given, which the command layer may have limited.
  Devices().At(sid).user_document["LM_IlluminationTime_int"] = value;
  // The output is optional here, unlike in the getters, where a null pointer is an error.
  if (sent != nullptr) *sent = value;
  ZELK_LOG_INFO("IlluminationTime set to {}", value);
  return BrixResult_Success;
}

// Success means only that the board answered. States 3 and 4 are logged as cable or camera trouble
// but are still returned in *status, so the caller has to look at the value too.
int DeviceHandle::ProjectorGetStatus(int* status) {
  const DeviceAccess access(sid);
  if (!IsUsable() || status == nullptr) return BrixResult_Failure;
  std::uint32_t value = 0;
  if (Impl(sid).GetStatus(&value) != BrixResult_Success) return BrixResult_Failure;
  *status = static_cast<int>(value);
  if (value == 3) ZELK_LOG_ERROR("Camera trigger cable is not connected. *status: {}", value);
  if (value == 4) ZELK_LOG_ERROR("Camera trigger cable is connected but camera is not open. *status: {}", value);
  return BrixResult_Success;
}

int DeviceHandle::ProjectorStopProject() {
  const DeviceAccess access(sid);
  ZELK_LOG_INFO("");
  if (!IsUsable()) return BrixResult_Failure;
  return Impl(sid).Stop() == BrixResult_Success ? BrixResult_Success : BrixResult_Failure;
}

// Projects with a camera mask of 0. The start is not followed by a status check, unlike in
// ProjectorProjectAndTrigger, so Success means that the start command succeeded.
int DeviceHandle::ProjectorProject(int rounds, const std::vector<std::uint16_t>& patterns) {
  const DeviceAccess access(sid);
  ZELK_LOG_INFO("");
  if (!IsUsable()) return BrixResult_Failure;
  return StartProjection(sid, 0, rounds, patterns);
}

// Starts a projection with camera triggers, then reads the status once to confirm that it is
// running. Success does not mean that the projection has finished.
int DeviceHandle::ProjectorProjectAndTrigger(int rounds, const std::vector<std::uint16_t>& cameras,
                                             const std::vector<std::uint16_t>& patterns) {
  const DeviceAccess access(sid);
  ZELK_LOG_INFO("");
  const auto start = std::chrono::steady_clock::now();
  if (!IsUsable()) return BrixResult_Failure;
  if (patterns.empty()) return BrixResult_Failure;
  if (cameras.size() > 2) return BrixResult_NotSupported;
  std::uint16_t mask = 0;
  // The entries are bits, not positions: cameras 4 and 2 give 4 | 2 = 6, and a repeated entry
  // changes nothing.
  for (std::uint16_t camera : cameras) mask = static_cast<std::uint16_t>(mask | camera);
  if (StartProjection(sid, mask, rounds, patterns) != BrixResult_Success) return BrixResult_Failure;
  int status = 0;
  // ProjectorGetStatus makes its own DeviceAccess for the same sid while the one above is still
  // alive, so DeviceAccess has to allow nesting within a thread.
  if (ProjectorGetStatus(&status) != BrixResult_Success) {
    ZELK_LOG_ERROR("GetStatus error");
    return BrixResult_Failure;
  }
  if (status == 2) {
    ZELK_LOG_INFO("time: {} seconds", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return BrixResult_Success;
  }
  // Status 1 is accepted only for a single pattern; with two or more patterns it counts as a
  // failed start.
  if (patterns.size() == 1 && status == 1) return BrixResult_Success;
  // The start has already been sent by now and no stop is sent here, so a caller that wants the
  // projector idle after this failure must call ProjectorStopProject.
  ZELK_LOG_ERROR("Status should be ProjectAndCapturing when start project");
  return BrixResult_Failure;
}

// Sends new address settings over the device's own socket.
int DeviceHandle::NetworkSetConfig(int method, const char* ip, const char* netmask, const char* gateway) {
  const DeviceAccess access(sid);
  if (!IsValid()) return kResultMissingOutput;
  const auto& record = Devices().At(sid).device.record;
  // Only a device reached over TCP has the socket used below, so other kinds are turned away
  // before it is touched.
  if (record.kind != Pelto::kDevicePortTcp) return kResultOutOfRange;
  std::uint8_t result = 0;
  if (Pelto::SocketPort_NetworkConfig(static_cast<std::uint32_t>(method), ip, netmask, gateway, &result,
                                      record.socket) != 0) {
    ZELK_LOG_ERROR("SocketPort_NetworkConfig return error!");
    return BrixResult_Failure;
  }
  // Two answers must agree: the call itself returned 0, and the result byte is 1. The byte starts
  // at 0, so one that was never filled in counts as Failure.
  return result == 1 ? BrixResult_Success : BrixResult_Failure;
}

}  // namespace Zelk::BRIX
