#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "board/brix.h"
#include "board/pelto/device_system.h"

namespace Zelk {

// An older-generation board, driven through its slot in the older device table.
class PeltoBrix final : public Brix {
 public:
  PeltoBrix(BRIX::DeviceHandle handle, const BrixInfo& info);
  ~PeltoBrix() = default;

  int Open() override;
  bool IsOpen() override;
  bool IsPortOpen() override;
  int Close() override;
  int Reserved4() override;
  int SetIp(BrixNetworkConfig& config) override;
  int GetCalibrationInfo(std::int32_t camera_index, CalibrationInfo* info) override;
  int GetTemperature(std::int32_t selector, float* value) override;
  int TriggerProjector() override;
  int TriggerCameraAndProjector() override;
  int StopTrigger() override;
  int GetTriggerStatus(std::int32_t* status) override;
  int WriteFile(const char* path, const std::uint8_t* data, std::int32_t size, float* progress) override;
  int Reserved13() override;
  int UpdateFirmware(const std::uint8_t* data, std::int32_t size, float* progress) override;
  int UpdateEncryptFirmware(const std::uint8_t* data, std::int32_t size, std::string* status,
                            std::vector<float>* progress) override;
  int SetBrixInfo(const BrixInfo& info) override;
  int SetCalibrationInfo(const CalibrationInfo& info) override;
  int SetLaserDelay(const std::vector<std::int32_t>& table) override;
  int GetLaserDelay(std::vector<std::int32_t>* table) override;

  BRIX::DeviceHandle m_handle;
  BrixSettings m_applied_settings;

 private:
  // Sends colour, brightness and exposure where they differ from what the board has.
  int ApplySettings(const char* function, bool camera_trigger);
};

// Handles of the last older-generation listing, which PeltoBrixCreate looks boards up in. Each
// listing builds its own list and publishes it whole, so a listing on another thread never sees
// one half filled.
std::vector<BRIX::DeviceHandle> LastPeltoList();
void SetLastPeltoList(std::vector<BRIX::DeviceHandle> list);

// Open's high-level store: the "Highlevel" object of the user document; without one the store is
// emptied (kept of its kind) and the warning says why.
void HighlevelFromUserData(const nlohmann::json* user, nlohmann::json* highlevel);
// Close's: the store goes back as the user document's "Highlevel" (a null document becomes an
// object; a document of another kind takes nothing).
void HighlevelIntoUserData(const nlohmann::json& highlevel, nlohmann::json* user);

// Lists the older boards into records; at most capacity records are written.
std::int32_t ListPeltoBrixInfos(BrixInfo* infos, std::int32_t capacity);

// The board of the last listing that the record describes, or null.
PeltoBrix* PeltoBrixCreate(const BrixInfo& info);

}  // namespace Zelk
