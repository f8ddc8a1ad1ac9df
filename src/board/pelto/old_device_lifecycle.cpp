/*
 * Finds boards on serial adapters and on the network, opens one, starts and stops its projection,
 * and sends it firmware. A scan lists the ports, probes them in parallel into separate slots, then
 * merges the slots in order into the caller's array. The record it fills is what Open works from:
 * the port description, the chunk size for later file and firmware transfers, and the info byte
 * that decides whether the board's status is checked. After Open, Start sends the projection
 * stored in the object, and Stop clears the run register.
 */
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "board/pelto/old_device.h"
#include "foundation/log.h"

namespace Zelk::Pelto {
namespace {

// Serialises the probes' port openings. It lives for the process: a lock set up and torn down by
// every scan would be torn down under another scan still using it.
std::mutex& ScanLock() {
  // A local static is initialised once even when several probe threads arrive here together.
  static std::mutex lock;
  return lock;
}

void LogScan(spdlog::level::level_enum level, const std::string& text) { LogRecord(level, "Scan", text); }

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The lock covers the opening alone and is released on return, so probes still exchange their
// commands in parallel.
bool OpenLocked(DevicePort* port, const void* description, int kind) {
  const std::lock_guard<std::mutex> lock(ScanLock());
  return DevicePort_Open(port, description, kind) == BrixResult_Success;
}

// A fresh ScannedDevice holds a null document, so an object here means that its probe got as far
// as filling one in.
bool IsJsonObject(const nlohmann::json& document) { return document.is_object(); }

// Reads "DDATA" into the document: JSON text, the older fixed record, or the default.
void ReadDeviceDocument(const CommandChannel& channel, uint32_t chunk_size, const char* name, bool network,
                        nlohmann::json* document) {
  uint32_t size = 0;
  // A chunk size of 0 is how ProbeBoard marks a board whose files can't be read. The size limit is
  // applied before the vector is allocated, so a nonsense reply can't ask for gigabytes.
  if (chunk_size == 0 || GetFileSize(channel, "DDATA", &size) != BrixResult_Success || size > kMaxDeviceFileSize) {
    ResetDeviceData(document);
    return;
  }
  std::vector<uint8_t> bytes(size, 0);
  uint32_t read = 0;
  // An empty file skips the transfer and goes to the decoder with no bytes, which ends in the
  // default document.
  if (size > 0 && GetUserFile(channel, "DDATA", bytes.data(), size, &read, chunk_size) != BrixResult_Success) {
    ResetDeviceData(document);
    return;
  }
  DecodeDeviceData(bytes, name, network, document);
}

void ReadImageFlags(const CommandChannel& channel, uint32_t chunk_size, ScannedDevice* device) {
  const nlohmann::json* serial = nullptr;
  const auto board = device->document.find("Board");
  if (board != device->document.end() && board->is_object()) {
    const auto found = board->find("serialNum");
    if (found != board->end()) serial = &*found;
  }
  // With this serial number neither image is looked at and both flags stay false. A document that
  // lacks the number does not stop the checks.
  if (serial != nullptr && *serial == "FFFFFFFF") return;
  device->record.image08_valid = CheckImage08(channel, chunk_size, device->document);
  uint8_t image[128] = {};
  uint32_t read = 0;
  if (GetUserFile(channel, "IMG16", image, sizeof(image), &read, chunk_size) == BrixResult_Success && read == 128) {
    // One byte other than 0xFF among bytes 100 to 127 is enough to mark the image valid; if all 28
    // are 0xFF the flag stays false.
    for (int i = 100; i < 128; ++i) {
      if (image[i] != 0xFF) device->record.image16_valid = true;
    }
  }
}

// A port that fails this test is not opened, so a scan sends no command bytes to it.
bool AdapterProbed(const SerialPortInfo& info) {
  return (info.vendor_id == 0x0403 || info.vendor_id == 0x1A86) &&
         (info.product_id == 0x6001 || info.product_id == 0x7523);
}

void ProbeSerial(const SerialPortInfo& info, ScannedDevice* device) {
  if (!AdapterProbed(info)) return;
  DevicePort port;
  port.sector_size = 4096;
  if (!OpenLocked(&port, &info, kDevicePortSerial)) return;
  const bool identified = ProbeBoard(port, false, info.name, device);
  // Closed before the outcome is looked at, so the port is released on both paths and a later Open
  // can take it.
  DevicePort_Close(&port);
  // ProbeBoard fails before it touches the document, which therefore stays null and makes Scan
  // drop this slot.
  if (!identified) {
    LogScan(spdlog::level::info, "GetHarewareID failed, This is not a Zelk Device");
    return;
  }
  // strncpy adds no terminator when it cuts a name short. Copying at most 19 characters into the
  // zeroed 20-byte field keeps the last byte zero.
  std::strncpy(device->record.name, info.name, sizeof(device->record.name) - 1);
  device->record.kind = kDevicePortSerial;
  device->record.serial = info;
}

void ProbeNetwork(const SocketScanInfo& info, ScannedDevice* device) {
  // A board that was found but can't be reached is still listed, with a default document and an
  // empty serial number. Its record keeps the socket details that NetworkConfig needs, while Open
  // refuses it.
  if (!info.reachable) {
    ResetDeviceData(&device->document);
    device->document["Board"]["serialNum"] = "";
    LogScan(spdlog::level::info, fmt::format("we get a unReachable device {}", info.ip));
  } else {
    DevicePort port;
    port.sector_size = 4096;
    if (!OpenLocked(&port, &info, kDevicePortTcp)) return;
    const bool identified = ProbeBoard(port, true, info.ip, device);
    DevicePort_Close(&port);
    if (!identified) {
      LogScan(spdlog::level::info, "GetHarewareID failed, This is not a Zelk Device");
      return;
    }
  }
  // The record's name and socket are filled in last, so a probe that returned early leaves the
  // address empty, and Scan relies on that to skip it.
  std::strncpy(device->record.name, info.ip, sizeof(device->record.name) - 1);
  device->record.kind = kDevicePortTcp;
  device->record.socket = info;
}

}  // namespace

BrixResult GetHarewareID(const CommandChannel& channel, OldDeviceRecord* record) {
  if (record == nullptr) return BrixResult_Failure;
  CommandRequest request;
  request.id = 10;
  CommandResponse response;
  const BrixResult result = channel.Send(request, &response);
  if (result != BrixResult_Success) return result;
  // The reply holds 12 bytes of hardware id, 4 of firmware version, 4 of firmware date and 8 of
  // DNA, 28 in all.
  if (response.length < 28) return BrixResult_BadData;
  uint32_t words[5];
  std::memcpy(words, response.payload, sizeof(words));  // little-endian host
  std::memcpy(record->hw_id, words, sizeof(record->hw_id));
  record->fw_version = words[3];
  record->fw_date = words[4];
  std::memcpy(&record->dna, response.payload + 20, sizeof(record->dna));
  LogRecord(
      spdlog::level::info, "GetHarewareID",
      fmt::format("DNA : {0:X}  : {1:X}{2:X}{3:X}", record->dna, record->hw_id[0], record->hw_id[1], record->hw_id[2]));
  return BrixResult_Success;
}

bool ProbeBoard(const CommandChannel& channel, bool network, const char* name, ScannedDevice* device) {
  // Identity comes first: if this command fails, the device's document is left untouched and
  // nothing more is asked.
  if (GetHarewareID(channel, &device->record) != BrixResult_Success) return false;
  uint32_t sector = 4096;
  uint8_t info_byte = 0;
  if (network) {
    const BrixResult result = GetSectorSize(channel, true, &sector);
    // Each failure gives the small size, not just NotSupported. Serial boards are not asked and
    // keep 4096.
    if (result != BrixResult_Success) sector = 1024;
    if (sector == 0 || sector > kMaxFirmwareChunk) {
      // Such a chunk size either divides by zero or overflows one frame; the files of this
      // board are left unread rather than read with chunks the board would place elsewhere.
      LogScan(spdlog::level::err, fmt::format("sector size {} is not supported", sector));
      sector = 0;
    }
  } else if (GetInfoItem3(channel, &info_byte) != BrixResult_Success) {
    info_byte = 0;
  }
  device->record.sector_size = sector;
  device->record.info_byte = info_byte;
  // A board with a nonzero info byte gets the default document without its file being read; Open
  // skips the status check for the same boards.
  if (info_byte != 0) {
    ResetDeviceData(&device->document);
  } else {
    ReadDeviceDocument(channel, sector, name, network, &device->document);
  }
  if (sector != 0) ReadImageFlags(channel, sector, device);
  return true;
}

// Serial boards come first and network boards follow in the same array until the capacity is
// reached. When nothing is kept the result is an I/O error, with *found set to 0.
BrixResult OldDeviceImpl::Scan(ScannedDevice* results, int capacity, int* found, int options) {
  if (found == nullptr) return BrixResult_Failure;
  auto start = std::chrono::steady_clock::now();
  // A null array is treated as having no room, so the probes still run but no result is stored.
  if (results == nullptr || capacity < 0) capacity = 0;
  // Clears entries from an earlier scan, so slots past *found don't show old boards.
  for (int i = 0; i < capacity; ++i) results[i] = ScannedDevice{};
  int kept = 0;

  if (options & ListDeviceOption_USB) {
    SerialPortInfo adapters[32];
    int count = 0;
    if (SerialPort_Scan(adapters, 32, &count) != 0) LogScan(spdlog::level::info, "SerialPort Not found!");
    // Each parallel probe writes to its own element, so the results need no lock and keep the
    // order of the port list, whichever probe ends first.
    std::vector<ScannedDevice> probes(static_cast<size_t>(count));
#pragma omp parallel for schedule(static, 1)
    for (int i = 0; i < count; ++i) ProbeSerial(adapters[i], &probes[static_cast<size_t>(i)]);
    for (int i = 0; i < count && kept < capacity; ++i) {
      if (IsJsonObject(probes[static_cast<size_t>(i)].document))
        results[kept++] = std::move(probes[static_cast<size_t>(i)]);
    }
    if (kept == 0) LogScan(spdlog::level::info, "SerialPort Not found!");
  }
  LogScan(spdlog::level::debug,
          fmt::format("ListDevices (ListDeviceOption_USB)Time Cost:{} seconds", SecondsSince(start)));
  // Restarted so that the second time logged covers the network part alone.
  start = std::chrono::steady_clock::now();

  if (options & ListDeviceOption_GigE) {
    SocketScanInfo boards[32];
    int count = 0;
    if (SocketPort_Scan(boards, 32, &count) != 0) LogScan(spdlog::level::info, "SocketPort Not found!");
    // The count sizes a vector and indexes the 32-entry array; a negative one would turn into a
    // huge size_t.
    if (count < 0 || count > 32) count = 0;
    std::vector<ScannedDevice> probes(static_cast<size_t>(count));
#pragma omp parallel for schedule(static, 1)
    for (int i = 0; i < count; ++i) ProbeNetwork(boards[i], &probes[static_cast<size_t>(i)]);
    for (int i = 0; i < count && kept < capacity; ++i) {
      ScannedDevice& probe = probes[static_cast<size_t>(i)];
      if (!IsJsonObject(probe.document) && probe.record.socket.ip[0] == '\0') continue;
      bool duplicate = false;
      // Compares with all boards kept so far, serial ones included, so a board connected both ways
      // is listed once, as its serial entry. Unreachable boards are exempt because their DNA was
      // not read: it is 0 for each, and they would all look like the same board.
      if (probe.record.socket.reachable) {
        for (int k = 0; k < kept; ++k) {
          if (results[k].record.dna == probe.record.dna) duplicate = true;
        }
      }
      if (duplicate) {
        LogScan(spdlog::level::info, "duplicate device! ");
        continue;
      }
      results[kept++] = std::move(probe);
    }
  }
  LogScan(spdlog::level::debug,
          fmt::format("ListDevices (ListDeviceOption_GigE)Time Cost:{} seconds", SecondsSince(start)));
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
  // Kept for the file methods and the firmware updates, which use it as their chunk size.
  file_sector_size = record.sector_size;
  const void* description = record.kind == kDevicePortTcp ? static_cast<const void*>(&record.socket)
                                                          : static_cast<const void*>(&record.serial);
  BrixResult result = DevicePort_Open(&port, description, record.kind);
  if (result != BrixResult_Success) return result;

  if (record.info_byte == 0) {
    const auto fail = [&](const char* message, BrixResult code) {
      ZELK_LOG_ERROR("{}", message);
      // With quick set, a failed status check leaves the port open, so the caller still has to
      // call Close.
      if (!quick) DevicePort_Close(&port);
      return code;
    };
    uint32_t status = 0;
    bool standby = false;
    // Status 1 is standby. A board that reports it at once is not sent a Stop; otherwise Stop
    // comes before the second and third readings. Readings of 2, 2 and 1 thus send two Stops and
    // succeed.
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
  // Start needs it to decide whether to write the start flag register.
  fw_date = record.fw_date;
  return BrixResult_Success;
}

BrixResult OldDeviceImpl::Start() {
  ZELK_LOG_INFO("");
  // The count comes from SetProjectionRecord and is 0 if that was not called. Above 32 it would
  // index past the end of projection, so Start refuses it before building anything.
  const int count = projection[3];
  if (count > kMaxPatterns) {
    ZELK_LOG_ERROR("pattern count {} is above {}", count, kMaxPatterns);
    return BrixResult_NotSupported;
  }
  CommandRequest request;
  request.id = 1;
  int used = 0;
  // Appends one address and value, low bytes first, in the layout WriteRegister uses. A full set
  // of 32 patterns with the start flag makes 37 pairs, or 148 bytes.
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
  // Boards with a lower fw_date are started without this register.
  if (fw_date >= 20200929) {
    ZELK_LOG_DEBUG("set 0x0000 Reg");
    pair(kRegStartFlag, 1);
  }
  // The run register goes last, behind the settings it is to run with.
  pair(kRegRun, 1);
  request.length = static_cast<uint16_t>(used);
  CommandResponse response;
  return SendCommand(&port, &response, request);
}

// Clears the run register and leaves the stored projection alone, so Start can send it again. Open
// also uses this to bring a board to standby.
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
  // An empty image counts as done: nothing is sent and progress is not written.
  if (image.empty()) return BrixResult_Success;
  // The upper limit is the size of the data field in an ARM command; zero would break the division
  // below.
  if (chunk_size == 0 || chunk_size > kMaxFirmwareChunk) {
    LogRecord(spdlog::level::err, function, "Not support");
    return BrixResult_NotSupported;
  }
  // Rounds up: 10000 bytes in chunks of 4096 make 3 chunks, the last one 1808 bytes long.
  const size_t chunks_wide = (image.size() + chunk_size - 1) / chunk_size;
  // FPGA chunks carry 16-bit numbers. An image that needs more is refused before its first chunk
  // goes out, for ARM as well.
  if (chunks_wide > 0xFFFF) return BrixResult_Overflow;
  const auto chunks = static_cast<uint16_t>(chunks_wide);
  for (uint32_t k = 0; k < chunks; ++k) {
    const size_t offset = static_cast<size_t>(k) * chunk_size;
    const auto length = static_cast<uint32_t>(std::min<size_t>(chunk_size, image.size() - offset));
    CommandRequest request;
    if (arm) {
      request.id = 15;
      // The length is fixed whatever the chunk size: a 4-byte offset, the 4096-byte data field
      // and, at 4100, the count of bytes in use.
      request.length = 4104;
      const uint32_t byte_offset = static_cast<uint32_t>(offset);
      std::memcpy(request.payload, &byte_offset, 4);
      std::memcpy(request.payload + 4, image.data() + offset, length);
      std::memcpy(request.payload + 4100, &length, 4);
    } else {
      request.id = 5;
      // The command spans a full chunk even for a short last one; the first 4 bytes are the
      // chunk's number and the number of the last chunk.
      request.length = static_cast<uint16_t>(chunk_size + 4);
      const uint16_t index = static_cast<uint16_t>(k), last = static_cast<uint16_t>(chunks - 1);
      std::memcpy(request.payload, &index, 2);
      std::memcpy(request.payload + 2, &last, 2);
      std::memcpy(request.payload + 4, image.data() + offset, length);
    }
    BrixResult result = BrixResult_Failure;
    // The same request is sent up to 5 times, each with a fresh response. If the last attempt
    // fails the update ends there, with the earlier chunks already sent.
    for (int attempt = 0; attempt < 5 && result != BrixResult_Success; ++attempt) {
      CommandResponse response;
      result = SendCommand(port, &response, request);
    }
    if (result != BrixResult_Success) {
      LogRecord(spdlog::level::err, function, fmt::format("Can not wait for Set User File after {0} times trying.", 3));
      return result;
    }
    LogRecord(spdlog::level::info, function, fmt::format("sectorMax{} sector{}", chunks - 1, k));
    // Counts finished chunks, so it reaches exactly 1 with the last one.
    if (progress != nullptr) *progress = static_cast<float>(k + 1) / static_cast<float>(chunks);
  }
  return BrixResult_Success;
}

}  // namespace

// Open must have set the chunk size; while it is 0, an image with data is refused as not
// supported. The same holds for UpdateFpga.
BrixResult OldDeviceImpl::UpdateArm(const std::vector<uint8_t>& image, float* progress) {
  return SendFirmware(&port, image, file_sector_size, true, progress, "UpdateArm");
}

BrixResult OldDeviceImpl::UpdateFpga(const std::vector<uint8_t>& image, float* progress) {
  return SendFirmware(&port, image, file_sector_size, false, progress, "UpdateFpga");
}

}  // namespace Zelk::Pelto
