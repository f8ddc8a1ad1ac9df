#pragma once

#include <cstdint>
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

// Handles of the last older-generation listing; PeltoBrixCreate looks boards up here.
std::vector<BRIX::DeviceHandle>& LastPeltoList();

// Lists the older boards into records; at most capacity records are written.
std::int32_t ListPeltoBrixInfos(BrixInfo* infos, std::int32_t capacity);

// The board of the last listing that the record describes, or null.
PeltoBrix* PeltoBrixCreate(const BrixInfo& info);

}  // namespace Zelk
