#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <vector>

// The result codes and the network record come from the transports below; the board layer
// passes them on under the same names.
#include "board/transport/brix_network_config.h"
#include "board/transport/brix_result.h"
#include "camera/camera_info.h"

namespace Zelk {

constexpr int PATTERNS_NUM_MAX = 32;

// The board's description, as discovery found it.
struct BrixInfo {
  std::string serial_num;
  std::string product_id;
  std::string nickname;
  std::string manufac_date;
  std::string fwversion;
  std::int32_t status = 0;
  std::int32_t port_type = 0;
  std::int32_t camera_num = 0;
  CameraInfo cameras[4];
  std::string dna;
  std::int32_t hardware_version = 0;
  std::int32_t projector_support_color = 0;
  std::int32_t projector_calibration_color = 0;
  std::int32_t projector_type = 0;
  bool support_duet = true;
  bool support_solo = true;
  bool extended_capture_modes = true;
  std::int32_t workingdist_near_mm = 0;
  std::int32_t workingdist_far_mm = 0;
  std::int32_t network_method = 0;
  std::string ip;
  std::string netmask;
  std::string gateway;
  std::string mac;
  std::string interface_ip;
  std::string interface_netmask;
  std::string host_mac;
  std::string interface_name;
  std::string usb_name;
  std::int32_t no_busy_mode = 0;
};

// What the next projection shows; callers write the fields before a trigger.
struct BrixSettings {
  std::int32_t image_array[PATTERNS_NUM_MAX] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
  std::int32_t patterns_num = 20;
  std::int32_t rounds = 1;
  std::int32_t trigger_wait = 0;
  std::int32_t cameras = 0;
  std::int32_t exposure_us = 6000;
  std::int32_t brightness = 240;
  std::int32_t color = 4;
  std::int32_t laser_delay = 0;
};

// Checks the settings before a trigger: 0, or 416 with the offending field's message logged.
// The laser delay is checked only where the board uses it.
int CheckBrixSettings(const BrixSettings& settings, bool check_laser_delay);

// One camera's two calibration texts as the board keeps them.
struct CalibrationInfo {
  std::int32_t camera_index = 0;  // 4 left, 2 right
  std::string param_norm;
  std::string param_535a;
};

// The projector board as the rest of the library drives it. Boards are released only through
// BrixDestroy, which knows the concrete class, so there is deliberately no virtual destructor.
class Brix {
 public:
  virtual int Open() = 0;
  virtual bool IsOpen() = 0;
  virtual bool IsPortOpen() = 0;
  virtual int Close() = 0;
  virtual int Reserved4() = 0;
  virtual int SetIp(BrixNetworkConfig& config) = 0;
  virtual int GetCalibrationInfo(std::int32_t camera_index, CalibrationInfo* info) = 0;
  virtual int GetTemperature(std::int32_t selector, float* value) = 0;
  virtual int TriggerProjector() = 0;
  virtual int TriggerCameraAndProjector() = 0;
  virtual int StopTrigger() = 0;
  virtual int GetTriggerStatus(std::int32_t* status) = 0;
  virtual int WriteFile(const char* path, const std::uint8_t* data, std::int32_t size, float* progress) = 0;
  virtual int Reserved13() = 0;
  virtual int UpdateFirmware(const std::uint8_t* data, std::int32_t size, float* progress) = 0;
  virtual int UpdateEncryptFirmware(const std::uint8_t* data, std::int32_t size, std::string* status,
                                    std::vector<float>* progress) = 0;
  virtual int SetBrixInfo(const BrixInfo& info) = 0;
  virtual int SetCalibrationInfo(const CalibrationInfo& info) = 0;
  virtual int SetLaserDelay(const std::vector<std::int32_t>& table) = 0;
  virtual int GetLaserDelay(std::vector<std::int32_t>* table) = 0;
  virtual int SetLaserGparams(const std::vector<float>& table);
  virtual int GetLaserGparams(std::vector<float>* table);

  // The high-level parameter store: kept in memory between Open and Close, never sent by
  // these calls. Set: 1 when the board is not open, 3 when the store is not an object.
  // Get: 1 not open, 11 no such key, 3 a value of another kind.
  int SetParameter(const char* key, std::uint32_t value);
  int SetParameter(const char* key, bool value);
  int SetParameter(const char* key, std::int32_t value);
  int SetParameter(const char* key, float value);
  int SetParameter(const char* key, double value);
  template <typename Enum, typename = std::enable_if_t<std::is_enum_v<Enum>>>
  int SetParameter(const char* key, Enum value) {
    return SetParameter(key, static_cast<std::int32_t>(value));
  }

  int GetParameter(const char* key, bool* value);
  int GetParameter(const char* key, std::uint32_t* value);
  int GetParameter(const char* key, std::int32_t* value);
  int GetParameter(const char* key, float* value);
  int GetParameter(const char* key, double* value);
  template <typename Enum, typename = std::enable_if_t<std::is_enum_v<Enum>>>
  int GetParameter(const char* key, Enum* value) {
    std::int32_t number = 0;
    const int result = GetEnumParameter(key, &number);
    if (result == BrixResult_Success && value != nullptr) *value = static_cast<Enum>(number);
    return result;
  }

  BrixInfo m_brix_info;
  BrixSettings m_brix_settings;
  nlohmann::json m_highlevel;

 protected:
  Brix() = default;
  ~Brix() = default;
  Brix(const Brix&) = delete;
  Brix& operator=(const Brix&) = delete;

 private:
  int StoreParameter(const char* key, nlohmann::json value);
  const nlohmann::json* FindParameter(const char* key, int* result);
  int GetEnumParameter(const char* key, std::int32_t* value);
};

}  // namespace Zelk
