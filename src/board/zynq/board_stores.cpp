/*
 * Reads and writes the calibration texts, board identity and laser settings that a board keeps as
 * key-value pairs. Changes travel through m_protocol using the ZYNQ_Kvsystem calls.
 * m_factory_store is a JSON copy of the factory values: calibration is read from it alone, and it
 * also supplies the base for SetBrixInfo. The laser getters ask the board instead.
 */
#include <zelk/system.h>

#include "board/zynq/kvsystem.h"
#include "board/zynq/zynq_brix.h"
#include "foundation/error_codes.h"
#include "foundation/log.h"

namespace Zelk {
namespace {

// SetLaserDelay accepts exactly this many entries; 100 or 102 are refused before anything is sent.
constexpr std::size_t kLaserDelayEntries = 101;

struct CalibrationKeys {
  const char* norm;
  const char* camera;
};

// The store keys of a camera's two texts; false for an index the board has no camera at.
bool KeysOf(std::int32_t camera_index, CalibrationKeys* keys) {
  // Index 4 selects the left camera's keys and 2 the right camera's. These are the only accepted
  // values, so 0 or 1 fails.
  if (camera_index == 4) {
    *keys = {"str_left_camera_param31415926norm", "str_left_camera_param31415926535a"};
    return true;
  }
  if (camera_index == 2) {
    *keys = {"str_right_camera_param31415926norm", "str_right_camera_param31415926535a"};
    return true;
  }
  return false;
}

bool StoredText(const nlohmann::json& store, const char* key, std::string* text) {
  // The store may still be null JSON, and a key may be missing or hold another type. Each case
  // returns false and leaves text unchanged.
  if (!store.is_object()) return false;
  const auto it = store.find(key);
  if (it == store.end() || !it->is_string()) return false;
  *text = it->get<std::string>();
  return true;
}

// Keeps the cached copy in step with what the board now holds.
void CacheKey(nlohmann::json& store, const char* key, const std::string& text) {
  // A null store becomes an empty object so that the key can be added; a store of any other
  // non-object type is left alone, since indexing it by key would throw.
  if (store.is_null()) store = nlohmann::json::object();
  if (store.is_object()) store[key] = text;
}

}  // namespace

int ZynqBrix::GetCalibrationInfo(std::int32_t camera_index, CalibrationInfo* info) {
  if (!IsOpen()) return BrixResult_Failure;
  CalibrationKeys keys{};
  if (!KeysOf(camera_index, &keys)) {
    ZELK_LOG_ERROR("camera_index not support");
    return BrixResult_Failure;
  }
  if (info == nullptr) return Zelk_Error_NullPointer;
  // Both texts go into locals first, so info is changed only when both were found.
  std::string camera;
  std::string norm;
  if (!StoredText(m_factory_store, keys.camera, &camera) || !StoredText(m_factory_store, keys.norm, &norm)) {
    return BrixResult_BadData;
  }
  info->param_535a = std::move(camera);
  info->param_norm = std::move(norm);
  info->camera_index = camera_index;
  return BrixResult_Success;
}

int ZynqBrix::SetCalibrationInfo(const CalibrationInfo& info) {
  CalibrationKeys keys{};
  // An unknown camera cannot be stored; saying it was would hide the loss from the caller.
  if (!KeysOf(info.camera_index, &keys)) {
    ZELK_LOG_ERROR("camera_index not support");
    return BrixResult_Failure;
  }
  int result = ZYNQ_Kvsystem_Write(&m_protocol, keys.norm, info.param_norm);
  if (result != BrixResult_Success) return result;
  // Each key is cached right after its own write succeeds. If the camera write then fails, the
  // cache still holds the new norm text and the old camera text, matching the writes that went
  // through.
  CacheKey(m_factory_store, keys.norm, info.param_norm);
  result = ZYNQ_Kvsystem_Write(&m_protocol, keys.camera, info.param_535a);
  if (result != BrixResult_Success) return result;
  CacheKey(m_factory_store, keys.camera, info.param_535a);
  return BrixResult_Success;
}

int ZynqBrix::SetBrixInfo(const BrixInfo& info) {
  // Starting from a copy of the cached store carries the keys not set below into the full write.
  // Building the object from info alone would leave out entries such as the calibration texts.
  nlohmann::json store = m_factory_store;
  if (store.is_null()) store = nlohmann::json::object();
  if (!store.is_object()) return BrixResult_BadData;
  store["str_serial_num"] = info.serial_num;
  store["str_product_id"] = info.product_id;
  store["str_manufac_date"] = info.manufac_date;
  store["int_camera_num"] = info.camera_num;
  store["int_left_camera_type"] = info.cameras[0].manufacturer;
  store["str_left_camera_sn"] = info.cameras[0].serial_number;
  store["int_right_camera_type"] = info.cameras[1].manufacturer;
  store["str_right_camera_sn"] = info.cameras[1].serial_number;
  store["int_projector_support_color"] = info.projector_support_color;
  store["int_projector_calibration_color"] = info.projector_calibration_color;
  store["int_projector_type"] = info.projector_type;
  // The spelling of these keys is part of the stored data. Correcting it would add a second key
  // and leave the old one with its old value.
  store["int_wokingdist_near_mm"] = info.workingdist_near_mm;
  store["int_wokingdist_far_mm"] = info.workingdist_far_mm;
  // This value comes from GetVersion, not from the caller's info.
  store["int_brix_info_sdkversion"] = GetVersion();
  store["int_no_busy_mode"] = info.no_busy_mode;
  return ZYNQ_Kvsystem_Writeall(&m_protocol, kKvTypeFactory, store);
}

int ZynqBrix::SetLaserDelay(const std::vector<std::int32_t>& table) {
  if (table.size() != kLaserDelayEntries) return BrixResult_BadData;
  return ZynqKvWriteValue(&m_protocol, "array_laser_delay", nlohmann::json(table));
}

int ZynqBrix::GetLaserDelay(std::vector<std::int32_t>* table) {
  if (table == nullptr) return Zelk_Error_NullPointer;
  return ZYNQ_Kvsystem_Read(&m_protocol, "array_laser_delay", table);
}

int ZynqBrix::SetLaserGparams(const std::vector<float>& table) {
  // A double holds every float exactly, so widening loses nothing: 0.1f is passed on as about
  // 0.100000001, not as 0.1.
  return ZynqKvWriteValue(&m_protocol, "array_laser_gparams",
                          nlohmann::json(std::vector<double>(table.begin(), table.end())));
}

int ZynqBrix::GetLaserGparams(std::vector<float>* table) {
  if (table == nullptr) return Zelk_Error_NullPointer;
  return ZYNQ_Kvsystem_Read(&m_protocol, "array_laser_gparams", table);
}

int ZynqBrix::SetLaserPattern(std::int32_t delay, std::int32_t left, std::int32_t right) {
  // Only hardware version 3 has these settings here; GetLaserPattern applies the same test before
  // it looks at its pointers.
  if (m_brix_info.hardware_version != 3) return BrixResult_NotSupported;
  const struct {
    const char* key;
    std::int32_t value;
  } writes[] = {{"int_laser_pattern_delay", delay},
                {"int_laser_pattern_left_value", left},
                {"int_laser_pattern_right_value", right}};
  const bool stored = m_factory_store.is_object() && m_factory_store.contains("int_laser_pattern_delay") &&
                      !m_factory_store["int_laser_pattern_delay"].is_null();
  int result = BrixResult_Success;
  for (const auto& write : writes) {
    // contains must come first: on a non-const JSON object, operator[] with a missing key would
    // insert a null entry into the cache.
    if (stored && m_factory_store.contains(write.key) && m_factory_store[write.key] == write.value) continue;
    result = ZYNQ_Kvsystem_Write(&m_protocol, write.key, write.value);
    if (result != BrixResult_Success) return result;
  }
  return result;
}

int ZynqBrix::GetLaserPattern(std::int32_t* delay, std::int32_t* left, std::int32_t* right) {
  if (m_brix_info.hardware_version != 3) return BrixResult_NotSupported;
  if (delay == nullptr || left == nullptr || right == nullptr) return Zelk_Error_NullPointer;
  int result = ZYNQ_Kvsystem_Read(&m_protocol, "int_laser_pattern_delay", delay);
  // Each read runs only if the one before succeeded. After a failure, outputs filled earlier may
  // already hold new values, so the caller should use all three only on success.
  if (result == BrixResult_Success) result = ZYNQ_Kvsystem_Read(&m_protocol, "int_laser_pattern_left_value", left);
  if (result == BrixResult_Success) result = ZYNQ_Kvsystem_Read(&m_protocol, "int_laser_pattern_right_value", right);
  return result;
}

}  // namespace Zelk
