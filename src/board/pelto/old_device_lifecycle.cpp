#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "board/pelto/old_device.h"
#include "board/transport/pelto/crc16.h"
#include "foundation/log.h"

namespace Zelk::Pelto {
namespace {

omp_lock_t g_scan_lock;

void LogScan(spdlog::level::level_enum level, const std::string& text) { LogRecord(level, "Scan", text); }

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool OpenLocked(DevicePort* port, const void* description, int kind) {
  omp_set_lock(&g_scan_lock);
  const BrixResult result = DevicePort_Open(port, description, kind);
  omp_unset_lock(&g_scan_lock);
  return result == BrixResult_Success;
}

bool IsJsonObject(const nlohmann::json& document) { return document.is_object(); }

bool LegacyRecordValid(const std::vector<uint8_t>& bytes) {
  if (bytes.size() != kLegacyDeviceDataSize) return false;
  const uint16_t stored = static_cast<uint16_t>(bytes[16510] | (bytes[16511] << 8));
  if (stored != CalcCRC16(bytes.data(), 16510)) return false;
  for (uint8_t byte : bytes) {
    if (byte != 0) return true;
  }
  return false;
}

// Reads "DDATA" into the document: JSON text, the older fixed record, or the default.
void ReadDeviceDocument(DevicePort port, uint32_t chunk_size, const char* name, bool network, nlohmann::json* document) {
  uint32_t size = 0;
  if (chunk_size == 0 || GetFileSize(port, "DDATA", &size) != BrixResult_Success || size > kMaxDeviceFileSize) {
    ResetDeviceData(document);
    return;
  }
  std::vector<uint8_t> bytes(size, 0);
  uint32_t read = 0;
  if (size > 0 && GetUserFile(port, "DDATA", bytes.data(), size, &read, chunk_size) != BrixResult_Success) {
    ResetDeviceData(document);
    return;
  }
  const size_t text_length = strnlen(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::string text(reinterpret_cast<const char*>(bytes.data()), text_length);
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (!parsed.is_discarded() && parsed.is_object()) {
    *document = std::move(parsed);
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

void ReadImageFlags(DevicePort port, uint32_t chunk_size, ScannedDevice* device) {
  const auto& serial = device->document["Board"]["serialNum"];
  if (serial.is_string() && serial == "FFFFFFFF") return;
  device->record.image08_valid = CheckImage08(port, chunk_size, device->document);
  uint8_t image[128] = {};
  uint32_t read = 0;
  if (GetUserFile(port, "IMG16", image, sizeof(image), &read, chunk_size) == BrixResult_Success && read == 128) {
    for (int i = 100; i < 128; ++i) {
      if (image[i] != 0xFF) device->record.image16_valid = true;
    }
  }
}

bool AdapterProbed(const SerialPortInfo& info) {
  return (info.vendor_id == 0x0403 || info.vendor_id == 0x1A86) &&
         (info.product_id == 0x6001 || info.product_id == 0x7523);
}

void ProbeSerial(const SerialPortInfo& info, ScannedDevice* device) {
  if (!AdapterProbed(info)) return;
  DevicePort port;
  port.sector_size = 4096;
  if (!OpenLocked(&port, &info, kDevicePortSerial)) return;
  if (GetHarewareID(port, &device->record) != BrixResult_Success) {
    DevicePort_Close(&port);
    LogScan(spdlog::level::info, "GetHarewareID failed, This is not a Zelk Device");
    return;
  }
  device->record.sector_size = 4096;
  uint8_t info_byte = 0;
  if (GetInfoItem3(port, &info_byte) != BrixResult_Success) info_byte = 0;
  device->record.info_byte = info_byte;
  if (info_byte != 0) {
    ResetDeviceData(&device->document);
  } else {
    ReadDeviceDocument(port, 4096, info.name, false, &device->document);
  }
  ReadImageFlags(port, 4096, device);
  std::strncpy(device->record.name, info.name, sizeof(device->record.name) - 1);
  DevicePort_Close(&port);
  device->record.kind = kDevicePortSerial;
  device->record.serial = info;
}

void ProbeNetwork(const SocketScanInfo& info, ScannedDevice* device) {
  DevicePort port;
  bool opened = false;
  if (!info.reachable) {
    ResetDeviceData(&device->document);
    device->document["Board"]["serialNum"] = "";
    LogScan(spdlog::level::info, fmt::format("we get a unReachable device {}", info.ip));
  } else {
    port.sector_size = 4096;
    if (!OpenLocked(&port, &info, kDevicePortTcp)) return;
    opened = true;
    if (GetHarewareID(port, &device->record) != BrixResult_Success) {
      DevicePort_Close(&port);
      LogScan(spdlog::level::info, "GetHarewareID failed, This is not a Zelk Device");
      return;
    }
    uint32_t sector = 0;
    const BrixResult result = GetSectorSize(port, &sector);
    if (result == BrixResult_NotSupported) sector = 1024;
    if (result != BrixResult_Success && result != BrixResult_NotSupported) sector = 1024;
    if (sector == 0 || sector > kMaxFirmwareChunk) {
      // Such a chunk size either divides by zero or overflows one frame; the files of this
      // board are left unread rather than read with chunks the board would place elsewhere.
      LogScan(spdlog::level::err, fmt::format("sector size {} is not supported", sector));
      sector = 0;
    }
    device->record.sector_size = sector;
    ReadDeviceDocument(port, sector, info.ip, true, &device->document);
    if (sector != 0) ReadImageFlags(port, sector, device);
  }
  std::strncpy(device->record.name, info.ip, sizeof(device->record.name) - 1);
  if (opened) DevicePort_Close(&port);
  device->record.kind = kDevicePortTcp;
  device->record.socket = info;
}

}  // namespace

BrixResult GetHarewareID(DevicePort port, OldDeviceRecord* record) {
  if (record == nullptr) return BrixResult_Failure;
  CommandRequest request;
  request.id = 10;
  CommandResponse response;
  const BrixResult result = SendCommand(&port, &response, request);
  if (result != BrixResult_Success) return result;
  if (response.length < 28) return BrixResult_BadData;
  uint32_t words[5];
  std::memcpy(words, response.payload, sizeof(words));  // little-endian host
  std::memcpy(record->hw_id, words, sizeof(record->hw_id));
  record->fw_version = words[3];
  record->fw_date = words[4];
  std::memcpy(&record->dna, response.payload + 20, sizeof(record->dna));
  LogRecord(spdlog::level::info, "GetHarewareID",
            fmt::format("DNA : {0:X}  : {1:X}{2:X}{3:X}", record->dna, record->hw_id[0], record->hw_id[1],
                        record->hw_id[2]));
  return BrixResult_Success;
}

BrixResult OldDeviceImpl::Scan(ScannedDevice* results, int capacity, int* found, int options) {
  if (found == nullptr) return BrixResult_Failure;
  omp_init_lock(&g_scan_lock);
  auto start = std::chrono::steady_clock::now();
  if (results == nullptr || capacity < 0) capacity = 0;
  for (int i = 0; i < capacity; ++i) results[i] = ScannedDevice{};
  int kept = 0;

  if (options & ListDeviceOption_USB) {
    SerialPortInfo adapters[32];
    int count = 0;
    if (SerialPort_Scan(adapters, 32, &count) != 0) LogScan(spdlog::level::info, "SerialPort Not found!");
    std::vector<ScannedDevice> probes(static_cast<size_t>(count));
#pragma omp parallel for schedule(static, 1)
    for (int i = 0; i < count; ++i) ProbeSerial(adapters[i], &probes[static_cast<size_t>(i)]);
    for (int i = 0; i < count && kept < capacity; ++i) {
      if (IsJsonObject(probes[static_cast<size_t>(i)].document)) results[kept++] = probes[static_cast<size_t>(i)];
    }
    if (kept == 0) LogScan(spdlog::level::info, "SerialPort Not found!");
  }
  LogScan(spdlog::level::debug, fmt::format("ListDevices (ListDeviceOption_USB)Time Cost:{} seconds", SecondsSince(start)));
  start = std::chrono::steady_clock::now();

  if (options & ListDeviceOption_GigE) {
    SocketScanInfo boards[32];
    int count = 0;
    if (SocketPort_Scan(boards, 32, &count) != 0) LogScan(spdlog::level::info, "SocketPort Not found!");
    if (count < 0 || count > 32) count = 0;
    std::vector<ScannedDevice> probes(static_cast<size_t>(count));
#pragma omp parallel for schedule(static, 1)
    for (int i = 0; i < count; ++i) ProbeNetwork(boards[i], &probes[static_cast<size_t>(i)]);
    for (int i = 0; i < count && kept < capacity; ++i) {
      ScannedDevice& probe = probes[static_cast<size_t>(i)];
      if (!IsJsonObject(probe.document) && probe.record.socket.ip[0] == '\0') continue;
      bool duplicate = false;
      if (probe.record.socket.reachable) {
        for (int k = 0; k < kept; ++k) {
          if (results[k].record.dna == probe.record.dna) duplicate = true;
        }
      }
      if (duplicate) {
        LogScan(spdlog::level::info, "duplicate device! ");
        continue;
      }
      results[kept++] = probe;
    }
  }
  LogScan(spdlog::level::debug, fmt::format("ListDevices (ListDeviceOption_GigE)Time Cost:{} seconds", SecondsSince(start)));
  omp_destroy_lock(&g_scan_lock);
  *found = kept;
  if (kept > 0) return BrixResult_Success;
  LogScan(spdlog::level::info, "OldDeviceImpl Not found!");
  return BrixResult_IoError;
}

BrixResult OldDeviceImpl::Open(const ScannedDevice& device, bool quick) {
  const OldDeviceRecord& record = device.record;
  if (record.kind == kDevicePortTcp && !record.socket.reachable) {
    ZELK_LOG_ERROR("OldDeviceImpl Can not Reachable!\n");
    return BrixResult_IoError;
  }
  file_sector_size = record.sector_size;
  const void* description = record.kind == kDevicePortTcp ? static_cast<const void*>(&record.socket)
                                                          : static_cast<const void*>(&record.serial);
  BrixResult result = DevicePort_Open(&port, description, record.kind);
  if (result != BrixResult_Success) return result;

  if (record.info_byte == 0) {
    const auto fail = [&](const char* message, BrixResult code) {
      ZELK_LOG_ERROR("{}", message);
      if (!quick) DevicePort_Close(&port);
      return code;
    };
    uint32_t status = 0;
    bool standby = false;
    for (int reading = 0; reading < 3 && !standby; ++reading) {
      if (reading > 0) {
        result = Stop();
        if (result != BrixResult_Success) return fail("OldDeviceImpl Can not Stop!\n", result);
      }
      result = GetStatus(&status);
      if (result != BrixResult_Success) return fail("OldDeviceImpl Can not Get Status!\n", result);
      standby = status == 1;
    }
    // A board that reaches standby at the third reading is as usable as one at the first;
    // one that never does is left closed.
    if (!standby) {
      if (!quick) DevicePort_Close(&port);
      return BrixResult_IoError;
    }
  }
  std::memcpy(name, record.name, sizeof(name));
  name[sizeof(name) - 1] = '\0';
  fw_date = record.fw_date;
  return BrixResult_Success;
}

BrixResult OldDeviceImpl::Start() {
  ZELK_LOG_INFO("");
  const int count = projection[3];
  if (count > kMaxPatterns) {
    ZELK_LOG_ERROR("pattern count {} is above {}", count, kMaxPatterns);
    return BrixResult_NotSupported;
  }
  CommandRequest request;
  request.id = 1;
  int used = 0;
  const auto pair = [&](uint16_t address, uint16_t value) {
    request.payload[used] = static_cast<uint8_t>(address);
    request.payload[used + 1] = static_cast<uint8_t>(address >> 8);
    request.payload[used + 2] = static_cast<uint8_t>(value);
    request.payload[used + 3] = static_cast<uint8_t>(value >> 8);
    used += 4;
  };
  pair(kRegTriggerMask, projection[0]);
  pair(kRegRounds, projection[2]);
  pair(kRegPatternCount, projection[3]);
  for (int i = 0; i < count; ++i) pair(static_cast<uint16_t>(kRegPatternBase + i * 0x100), projection[4 + i]);
  if (fw_date >= 20200929) {
    ZELK_LOG_DEBUG("set 0x0000 Reg");
    pair(kRegStartFlag, 1);
  }
  pair(kRegRun, 1);
  request.length = static_cast<uint16_t>(used);
  CommandResponse response;
  return SendCommand(&port, &response, request);
}

BrixResult OldDeviceImpl::Stop() {
  ZELK_LOG_INFO("");
  return WriteRegister(kRegRun, 0);
}

BrixResult OldDeviceImpl::Close() {
  ZELK_LOG_INFO("");
  return DevicePort_Close(&port);
}

namespace {

BrixResult SendFirmware(DevicePort* port, const std::vector<uint8_t>& image, uint32_t chunk_size, bool arm,
                        float* progress, const char* function) {
  if (image.empty()) return BrixResult_Success;
  if (chunk_size == 0 || chunk_size > kMaxFirmwareChunk) {
    LogRecord(spdlog::level::err, function, "Not support");
    return BrixResult_NotSupported;
  }
  const size_t chunks_wide = (image.size() + chunk_size - 1) / chunk_size;
  if (chunks_wide > 0xFFFF) return BrixResult_Overflow;
  const auto chunks = static_cast<uint16_t>(chunks_wide);
  for (uint32_t k = 0; k < chunks; ++k) {
    const size_t offset = static_cast<size_t>(k) * chunk_size;
    const auto length = static_cast<uint32_t>(std::min<size_t>(chunk_size, image.size() - offset));
    CommandRequest request;
    if (arm) {
      request.id = 15;
      request.length = 4104;
      const uint32_t byte_offset = static_cast<uint32_t>(offset);
      std::memcpy(request.payload, &byte_offset, 4);
      std::memcpy(request.payload + 4, image.data() + offset, length);
      std::memcpy(request.payload + 4100, &length, 4);
    } else {
      request.id = 5;
      request.length = static_cast<uint16_t>(chunk_size + 4);
      const uint16_t index = static_cast<uint16_t>(k), last = static_cast<uint16_t>(chunks - 1);
      std::memcpy(request.payload, &index, 2);
      std::memcpy(request.payload + 2, &last, 2);
      std::memcpy(request.payload + 4, image.data() + offset, length);
    }
    BrixResult result = BrixResult_Failure;
    for (int attempt = 0; attempt < 5 && result != BrixResult_Success; ++attempt) {
      CommandResponse response;
      result = SendCommand(port, &response, request);
    }
    if (result != BrixResult_Success) {
      LogRecord(spdlog::level::err, function,
                fmt::format("Can not wait for Set User File after {0} times trying.", 3));
      return result;
    }
    LogRecord(spdlog::level::info, function, fmt::format("sectorMax{} sector{}", chunks - 1, k));
    if (progress != nullptr) *progress = static_cast<float>(k + 1) / static_cast<float>(chunks);
  }
  return BrixResult_Success;
}

}  // namespace

BrixResult OldDeviceImpl::UpdateArm(const std::vector<uint8_t>& image, float* progress) {
  return SendFirmware(&port, image, file_sector_size, true, progress, "UpdateArm");
}

BrixResult OldDeviceImpl::UpdateFpga(const std::vector<uint8_t>& image, float* progress) {
  return SendFirmware(&port, image, file_sector_size, false, progress, "UpdateFpga");
}

}  // namespace Zelk::Pelto
