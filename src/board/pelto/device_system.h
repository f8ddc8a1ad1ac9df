#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "board/pelto/old_device.h"
#include "foundation/handle_system.h"

namespace Zelk::BRIX {

constexpr std::uint32_t BRIX_DEVICE_MAX_NUM = 16;
constexpr std::uint32_t kUserDataLimit = 0xA00000;

// Result codes beside BrixResult.
constexpr int kResultNotOpen = 300;
constexpr int kResultOutOfRange = 416;
constexpr int kResultMissingOutput = 417;

struct DeviceBoardInfo {
  std::string serialNum;
  std::string productID;
  std::string manufacDate;
  std::int16_t model = 0;
};

struct DeviceCameraInfo {
  std::int16_t cameraIndex = 0;
  std::int16_t cameraType = 0;
  std::string sn;
  std::string cameraParam31415926Norm;
  std::string cameraParam31415926535A;
};

// What GetPortInfo writes: the port type (1 serial, 2 network) and a copy of the port record.
struct DevicePortInfo {
  std::int32_t port_type = 0;
  Pelto::SerialPortInfo serial{};
  Pelto::SocketScanInfo socket{};
};

// An older-generation device named by its slot in the device table. Each member holds the device
// (DeviceAccess) while it runs, so members, listings and the exit closing never overlap on one
// device, while operations on different devices go on side by side.
struct DeviceHandle {
  std::uint32_t sid = 0;
  std::int32_t gid = 0;

  // Table lifecycle.
  int Open(bool quick);
  int Close();
  void Destroy();
  bool IsValid() const;
  bool IsOpen() const;
  bool IsReachable() const;
  bool IsUsable() const;

  // Thin accessors.
  int GetPortInfo(DevicePortInfo* info) const;
  int GetFirmwareDate(std::int32_t* date, std::uint32_t* hw_id) const;
  int GetFirmwareVersion(std::int32_t* version, std::uint64_t* dna) const;
  bool GetImage08Flag() const;
  bool GetImage16Flag() const;
  // The slot's user document; use it only while holding the device (DeviceAccess).
  nlohmann::json* GetUserData();
  int GetTemperature(float* degrees);
  int WriteRegister(int address, int value);
  int ReadRegister(std::uint16_t address, std::int16_t* value);
  int GetInfoByte(std::uint16_t selector, char* value);
  int SetUserFile(const char* name, const std::vector<std::uint8_t>& data, float* progress);
  int GetUserFile(const char* name, std::vector<std::uint8_t>* data);
  int SetImageData(std::uint16_t image, const std::vector<std::uint8_t>& data, float* progress);
  int GetImageData(std::uint16_t image, std::vector<std::uint8_t>* data);
  int UpdateFpga(const std::vector<std::uint8_t>& image, float* progress);
  int UpdateArm(const std::vector<std::uint8_t>& image, float* progress);

  // Device interface.
  int LMGetColor(int* color);
  int LMSetColor(unsigned color);
  int LMGetSupportColor(unsigned* color);
  int LMGetUseColor(unsigned* color);
  int LMGetProjectorType(int* type);
  int GetWorkingDist(int* near_mm, int* far_mm);
  int GetBoardInfo(DeviceBoardInfo* info);
  int GetCameraInfo(int camera_index, DeviceCameraInfo* info);
  int GetCamerasInfo(std::vector<DeviceCameraInfo>* cameras);
  int SDCardGetCalibrationData(std::string* left_norm, std::string* left_535a, std::string* right_norm,
                               std::string* right_535a);
  int SDCardUpdateCalibrationData(const std::string& left_norm, const std::string& left_535a,
                                  const std::string& right_norm, const std::string& right_535a);
  int SDCardWriteDeviceData(const nlohmann::json& document);
  int LMGetBrightness(std::uint8_t* value);
  int LMSetBrightness(unsigned value);
  int LMGetIlluminationTime(unsigned* microseconds);
  // sent (when given) receives the time the board was given.
  int LMSetIlluminationTime(unsigned microseconds, unsigned* sent = nullptr);
  int ProjectorGetStatus(int* status);
  int ProjectorStopProject();
  int ProjectorProject(int rounds, const std::vector<std::uint16_t>& patterns);
  int ProjectorProjectAndTrigger(int rounds, const std::vector<std::uint16_t>& cameras,
                                 const std::vector<std::uint16_t>& patterns);
  int NetworkSetConfig(int method, const char* ip, const char* netmask, const char* gateway);
};

struct DeviceSlot {
  std::int32_t id = 0;
  bool open = false;
  Pelto::OldDeviceImpl impl;
  Pelto::ScannedDevice device;  // record and device document
  nlohmann::json user_document;
  nlohmann::json user_document_at_open;
  bool write_back = true;
};

using DeviceSystem = HandleSystem<DeviceSlot, BRIX_DEVICE_MAX_NUM>;

// The process-wide table. Its own lock (Lock()) is held by whole listings and by whatever takes or
// releases slots; a slot's content is held through DeviceAccess.
DeviceSystem& Devices();

// Holds one slot of the table for the calling thread until it goes out of scope. Device
// operations, a listing's refresh of the slot and its release wait for each other; a board that
// answers slowly keeps waiting only the callers of that board. Taken again by the thread that
// holds the slot (an operation that runs others of the same device) it holds nothing more. A slot
// number outside 1 to 16 holds nothing.
class DeviceAccess {
 public:
  explicit DeviceAccess(std::uint32_t sid);
  ~DeviceAccess();
  DeviceAccess(const DeviceAccess&) = delete;
  DeviceAccess& operator=(const DeviceAccess&) = delete;

 private:
  std::uint32_t sid_ = 0;       // the slot this access took; 0 when it took none
  std::uint32_t previous_ = 0;  // the slot the thread held before
};

// Refreshes the table from one scan and lists every device now in it; always 0.
int ListDevices(std::vector<DeviceHandle>* out, int option);

// Scans through this function instead of the real scan while set; for tests of the refresh rules.
using ScanFunction = BrixResult (*)(Pelto::ScannedDevice* results, int capacity, int* found, int options);
void SetScanFunctionForTesting(ScanFunction scan);

}  // namespace Zelk::BRIX
