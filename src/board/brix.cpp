/*
 * Checks capture settings against their limits and keeps typed values in the board's JSON store,
 * m_highlevel. The SetParameter overloads shown here wrap their value as JSON and go through
 * StoreParameter; the getters share FindParameter and then test the stored type. Both paths need
 * an open board. The functions here change or read only the JSON held in memory.
 */
#include "board/brix.h"

#include <cmath>
#include <limits>

#include "board/json_number.h"
#include "foundation/error_codes.h"
#include "foundation/log.h"

namespace Zelk {

int CheckBrixSettings(const BrixSettings& settings, bool check_laser_delay) {
  if (settings.patterns_num > PATTERNS_NUM_MAX) {
    ZELK_LOG_ERROR("m_brix_settings.patterns_num {} is error", settings.patterns_num);
    return Zelk_Error_InvalidInput;
  }
  // Compared unsigned, so a negative brightness or exposure is out of range as well.
  const auto brightness = static_cast<std::uint32_t>(settings.brightness);
  if (brightness < 1 || brightness > 240) {
    ZELK_LOG_ERROR("m_brix_settings.brightness {} is error", settings.brightness);
    return Zelk_Error_InvalidInput;
  }
  // Color 8 raises the lower limit, so an exposure of 5000 passes with any other color but is
  // refused with 8.
  const std::uint32_t exposure_min = settings.color == 8 ? 11000 : 3000;
  const auto exposure = static_cast<std::uint32_t>(settings.exposure_us);
  if (exposure < exposure_min || exposure > 4000000) {
    ZELK_LOG_ERROR("m_brix_settings.exposure_us {} is error", settings.exposure_us);
    return Zelk_Error_InvalidInput;
  }
  if (check_laser_delay && settings.laser_delay < 0) {
    ZELK_LOG_ERROR("m_brix_settings.laser_delay {} is error", settings.laser_delay);
    return Zelk_Error_InvalidInput;
  }
  return BrixResult_Success;
}

int Brix::SetLaserGparams(const std::vector<float>&) { return BrixResult_NotSupported; }

int Brix::GetLaserGparams(std::vector<float>*) { return BrixResult_NotSupported; }

int Brix::StoreParameter(const char* key, nlohmann::json value) {
  if (!IsOpen()) return BrixResult_Failure;
  if (key == nullptr) return BrixResult_BadData;
  // A null store is an empty one. Without this step the object test below would refuse its first
  // key.
  if (m_highlevel.is_null()) m_highlevel = nlohmann::json::object();
  // A store loaded from the board that is not an object cannot take keys; leave it as it is.
  if (!m_highlevel.is_object()) return BrixResult_BadData;
  // Adds the key or replaces its old value, even one of another type.
  m_highlevel[key] = std::move(value);
  return BrixResult_Success;
}

int Brix::SetParameter(const char* key, std::uint32_t value) { return StoreParameter(key, nlohmann::json(value)); }
// Kept as a JSON boolean, the only kind that the bool getter accepts; it refuses a stored 1 as bad
// data.
int Brix::SetParameter(const char* key, bool value) { return StoreParameter(key, nlohmann::json(value)); }
int Brix::SetParameter(const char* key, std::int32_t value) { return StoreParameter(key, nlohmann::json(value)); }
int Brix::SetParameter(const char* key, float value) {
  // The widening keeps the float's exact value, so 0.1f is stored as about 0.100000001.
  return StoreParameter(key, nlohmann::json(static_cast<double>(value)));
}
int Brix::SetParameter(const char* key, double value) { return StoreParameter(key, nlohmann::json(value)); }

// The returned pointer refers into m_highlevel, so it must be used before the store changes. The
// result code is set on every path.
const nlohmann::json* Brix::FindParameter(const char* key, int* result) {
  if (!IsOpen()) {
    *result = BrixResult_Failure;
    return nullptr;
  }
  // A store that is not an object reads as having no keys, whereas StoreParameter reports it as
  // bad data.
  if (key == nullptr || !m_highlevel.is_object()) {
    *result = BrixResult_KeyNotFound;
    return nullptr;
  }
  const auto it = m_highlevel.find(key);
  if (it == m_highlevel.end()) {
    *result = BrixResult_KeyNotFound;
    return nullptr;
  }
  *result = BrixResult_Success;
  return &*it;
}

int Brix::GetParameter(const char* key, bool* value) {
  int result = 0;
  const nlohmann::json* stored = FindParameter(key, &result);
  if (stored == nullptr) return result;
  if (!stored->is_boolean()) return BrixResult_BadData;
  // A null value pointer is allowed and turns the call into a test of presence and type. The other
  // GetParameter overloads here do the same.
  if (value != nullptr) *value = stored->get<bool>();
  return BrixResult_Success;
}

int Brix::GetParameter(const char* key, std::uint32_t* value) {
  int result = 0;
  const nlohmann::json* stored = FindParameter(key, &result);
  if (stored == nullptr) return result;
  std::uint32_t number = 0;
  // The conversion goes into a local, so the caller's variable changes only on success.
  if (!JsonInteger(*stored, true, &number)) return BrixResult_BadData;
  if (value != nullptr) *value = number;
  return BrixResult_Success;
}

int Brix::GetParameter(const char* key, std::int32_t* value) {
  int result = 0;
  const nlohmann::json* stored = FindParameter(key, &result);
  if (stored == nullptr) return result;
  std::int32_t number = 0;
  if (!JsonInteger(*stored, true, &number)) return BrixResult_BadData;
  if (value != nullptr) *value = number;
  return BrixResult_Success;
}

int Brix::GetParameter(const char* key, float* value) {
  int result = 0;
  const nlohmann::json* stored = FindParameter(key, &result);
  if (stored == nullptr) return result;
  double number = 0;
  // As for the integer types, a number the type cannot hold is of the wrong kind.
  if (!JsonNumber(*stored, true, &number) || std::fabs(number) > std::numeric_limits<float>::max()) {
    return BrixResult_BadData;
  }
  if (value != nullptr) *value = static_cast<float>(number);
  return BrixResult_Success;
}

int Brix::GetParameter(const char* key, double* value) {
  int result = 0;
  const nlohmann::json* stored = FindParameter(key, &result);
  if (stored == nullptr) return result;
  double number = 0;
  if (!JsonNumber(*stored, false, &number)) return BrixResult_BadData;
  if (value != nullptr) *value = number;
  return BrixResult_Success;
}

int Brix::GetEnumParameter(const char* key, std::int32_t* value) {
  int result = 0;
  const nlohmann::json* stored = FindParameter(key, &result);
  if (stored == nullptr) return result;
  // The caller's pointer goes straight to the conversion with no null test, so it must point to a
  // variable, unlike in the getters above.
  if (!JsonInteger(*stored, false, value)) return BrixResult_BadData;
  return BrixResult_Success;
}

}  // namespace Zelk
