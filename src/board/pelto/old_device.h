#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "board/transport/brix_result.h"
#include "board/transport/pelto/device_port.h"
#include "board/transport/pelto/network_config.h"
#include "board/transport/pelto/serial_port.h"

namespace Zelk::Pelto {

constexpr int ListDeviceOption_USB = 1;
constexpr int ListDeviceOption_GigE = 2;

constexpr uint32_t kMaxDeviceFileSize = 5242880;
// A user-file chunk and its 19-byte header fit one frame payload; an ARM chunk has a 4096-byte field.
constexpr uint32_t kMaxFileChunk = kCommandPayloadCapacity - 19;
constexpr uint32_t kMaxFirmwareChunk = 4096;
constexpr int kProjectionWords = 36;
constexpr int kMaxPatterns = 32;

constexpr uint16_t kRegTriggerMask = 0x5000;
constexpr uint16_t kRegRun = 0x5100;
constexpr uint16_t kRegPatternCount = 0x5200;
constexpr uint16_t kRegRounds = 0x5300;
constexpr uint16_t kRegStatus = 0x5500;
constexpr uint16_t kRegPatternBase = 0x6000;
constexpr uint16_t kRegStartFlag = 0x0000;

// Where the probes' and the file transfers' commands go: SendCommand on a device's port, or any
// function that answers them the way a board would (a recorded conversation, say), so that what
// they make of a board's replies can be tried without one. A DevicePort converts to its channel.
class CommandChannel {
 public:
  using Exchange = std::function<BrixResult(const CommandRequest& request, CommandResponse* response)>;
  CommandChannel(DevicePort port);  // NOLINT(google-explicit-constructor): a port is the usual channel
  CommandChannel(Exchange exchange, uint32_t sector_size);

  BrixResult Send(const CommandRequest& request, CommandResponse* response) const {
    return exchange_(request, response);
  }
  // The largest data chunk the device's file commands take.
  uint32_t SectorSize() const { return sector_size_; }

 private:
  Exchange exchange_;
  uint32_t sector_size_;
};

// One scanned device.
struct OldDeviceRecord {
  char name[20];
  uint32_t hw_id[3];
  uint32_t fw_version;
  uint32_t fw_date;
  uint64_t dna;
  int32_t kind;  // kDevicePortSerial or kDevicePortTcp
  uint8_t info_byte;
  uint32_t sector_size;
  bool image08_valid;
  bool image16_valid;
  SerialPortInfo serial;  // kind 0
  SocketScanInfo socket;  // kind 1
};

// A scanned device with its "DDATA" document.
struct ScannedDevice {
  OldDeviceRecord record{};
  nlohmann::json document;
};

using ProjectionRecord = uint16_t[kProjectionWords];

// Port and command layer of one older-generation device.
class OldDeviceImpl {
 public:
  bool IsOpen() const { return DevicePort_IsOpen(&port); }
  BrixResult SetProjectionRecord(const ProjectionRecord record);
  BrixResult WriteRegister(uint16_t address, uint16_t value);
  BrixResult ReadRegister(uint16_t address, uint16_t* value);
  BrixResult GetStatus(uint32_t* status);
  BrixResult GetProjection(ProjectionRecord record);
  BrixResult SetBrightness(int value);
  BrixResult SetBrightnessRGB(uint8_t red, uint8_t green, uint8_t blue);
  BrixResult GetBrightness(uint8_t* value);
  BrixResult GetBrightnessRGB(uint8_t* red, uint8_t* green, uint8_t* blue);
  // The board takes 3000 to 1000000 µs; sent (when given) receives the value actually sent.
  BrixResult SetIlluminationTime(uint32_t microseconds, uint32_t* sent = nullptr);
  BrixResult GetIlluminationTime(uint32_t* microseconds);
  BrixResult SetColor(uint32_t color);
  BrixResult GetColor(uint8_t* color);
  BrixResult GetTemperature(float* degrees);
  BrixResult GetInfo(uint16_t item, uint8_t* value);
  BrixResult GetFileSize(const char* name, uint32_t* size);
  BrixResult ReadDeviceFile(uint8_t* buffer, uint32_t buffer_size, uint32_t* read);
  BrixResult ReadUserDataFile(uint8_t* buffer, uint32_t buffer_size, uint32_t* read);
  BrixResult ReadNamedFile(const char* name, uint8_t* buffer, uint32_t buffer_size, uint32_t* read);
  BrixResult WriteDeviceFile(const uint8_t* data, uint32_t size);
  BrixResult WriteUserDataFile(const uint8_t* data, uint32_t size);
  BrixResult WriteNamedFile(const char* name, const uint8_t* data, uint32_t size, float* progress);
  BrixResult GetImageData(uint64_t image_id, uint8_t* buffer, uint32_t buffer_size, uint32_t* read);
  BrixResult SetImageData(uint64_t image_id, const uint8_t* data, uint32_t size, float* progress);

  static BrixResult Scan(ScannedDevice* results, int capacity, int* found, int options);
  BrixResult Open(const ScannedDevice& device, bool quick);
  BrixResult Start();
  BrixResult Stop();
  BrixResult Close();
  BrixResult UpdateArm(const std::vector<uint8_t>& image, float* progress);
  BrixResult UpdateFpga(const std::vector<uint8_t>& image, float* progress);

  char name[20] = {};
  uint32_t fw_date = 0;
  DevicePort port{};
  uint32_t file_sector_size = 0;
  uint16_t projection[kProjectionWords] = {};
};

BrixResult GetInfoItem3(const CommandChannel& channel, uint8_t* value);
BrixResult GetSectorSize(const CommandChannel& channel, bool network, uint32_t* size);

BrixResult ReadUserFileChunk(const CommandChannel& channel, const char* name, uint32_t* file_size, uint32_t chunk_index,
                             uint8_t* buffer, int32_t length);
BrixResult WriteUserFileChunk(const CommandChannel& channel, const char* name, uint32_t file_size, uint32_t chunk_index,
                              const uint8_t* data, int32_t length);
BrixResult GetFileSize(const CommandChannel& channel, const char* name, uint32_t* size);
// Whole files move in chunks that the board numbers in 16 bits: a file of more chunks than that
// is refused (9) before anything moves, never cut short.
BrixResult GetUserFile(const CommandChannel& channel, const char* name, uint8_t* buffer, uint32_t buffer_size,
                       uint32_t* read, uint32_t chunk_size);
BrixResult SetUserFile(const CommandChannel& channel, const char* name, const uint8_t* data, uint32_t size,
                       uint32_t chunk_size, float* progress);
BrixResult NetworkConfig(const OldDeviceRecord& record, uint32_t method, const char* ip, const char* netmask,
                         const char* gateway, uint8_t* result);

// Device-data document helpers used by the scan.
constexpr uint32_t kLegacyDeviceDataSize = 16512;
bool ResetDeviceData(nlohmann::json* document);
bool ConvertOldDeviceData(const uint8_t* record, nlohmann::json* document);
// The device document that the bytes of a "DDATA" file hold: their JSON text, the older
// 16512-byte record, or else the default document. The name and kind of port shape the messages.
void DecodeDeviceData(const std::vector<uint8_t>& bytes, const char* name, bool network, nlohmann::json* document);
// The user document that the bytes of a "UDATA" file hold: the JSON object of their text (up to
// the first zero byte); anything else empties the document with a warning.
void DecodeUserData(const std::vector<uint8_t>& bytes, nlohmann::json* document);
bool CheckImage08(const CommandChannel& channel, uint32_t chunk_size, const nlohmann::json& document);
bool CheckDdataIsJsonFormat(const nlohmann::json& document);
BrixResult GetHarewareID(const CommandChannel& channel, OldDeviceRecord* record);
// What a scan asks a board once its port is open: its identity, then on a serial line the info
// byte or on the network the chunk size, its device document ("DDATA") and the image flags. False
// when it does not answer as one of our boards. The name is the port's, for the messages.
bool ProbeBoard(const CommandChannel& channel, bool network, const char* name, ScannedDevice* device);

}  // namespace Zelk::Pelto
