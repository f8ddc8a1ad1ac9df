#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "board/brix.h"
#include "board/transport/zynq/port.h"
#include "board/transport/zynq/protocol.h"

namespace Zelk {

// A current-generation board: every request goes through one Protocol over the board's port.
class ZynqBrix final : public Brix {
 public:
  // The board of a listed port, closed; the port is created here and owned by the object.
  ZynqBrix(const BrixInfo& info, const ZYNQPort::PortInfo& port_info);
  ~ZynqBrix();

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
  int SetLaserGparams(const std::vector<float>& table) override;
  int GetLaserGparams(std::vector<float>* table) override;

  // Present for boards with the laser functions (hardware version 3); nothing calls them.
  int SetLaserPattern(std::int32_t delay, std::int32_t left, std::int32_t right);
  int GetLaserPattern(std::int32_t* delay, std::int32_t* left, std::int32_t* right);

  ZYNQPort::Port* m_port = nullptr;
  Protocol m_protocol;
  nlohmann::json m_factory_store;

 private:
  // The name Open and Close log: the address of a network board, the USB name otherwise.
  const std::string& PortName() const;
  // Sends one projection request built from m_brix_settings.
  int SendProjection(const char* command, ProtocolMessage& reply, const char* name);

  // Whether the high-level store in m_highlevel is the board's own copy, loaded by Open.
  bool m_highlevel_loaded = false;
  std::int32_t m_port_type = 0;
};

// The ports of the latest listing, in the order found, which ZynqBrixCreate looks boards up in.
// Each listing builds its own list and publishes it whole, so a listing on another thread never
// sees one half filled.
std::vector<ZYNQPort::PortInfo> LastPortList();
void SetLastPortList(std::vector<ZYNQPort::PortInfo> ports);

// A closed board for a record of the latest listing; null when the listing does not hold it.
ZynqBrix* ZynqBrixCreate(const BrixInfo& info);
// Releases a board made by ZynqBrixCreate; null is ignored.
void ZynqBrixDestroy(ZynqBrix* brix);

}  // namespace Zelk
