#include "board/pelto/device_system.h"

#include <atomic>
#include <chrono>
#include <cstring>

#include "foundation/exit_registry.h"
#include "foundation/log.h"

namespace Zelk::BRIX {
namespace {

using Pelto::ScannedDevice;

ScanFunction g_scan = nullptr;
std::atomic<bool> g_exit_registered{false};

bool HasNoSerial(const nlohmann::json& document) {
  const auto board = document.find("Board");
  if (board == document.end() || !board->is_object()) return false;
  const auto serial = board->find("serialNum");
  if (serial == board->end() || !serial->is_string()) return false;
  const auto& text = serial->get_ref<const std::string&>();
  return text == "FFFFFFFF" || text.empty();
}

nlohmann::json SerialOf(const nlohmann::json& document) {
  const auto board = document.find("Board");
  if (board == document.end() || !board->is_object()) return nullptr;
  const auto serial = board->find("serialNum");
  return serial == board->end() ? nlohmann::json() : *serial;
}

bool SameDevice(const ScannedDevice& a, const ScannedDevice& b) {
  return a.record.kind == b.record.kind &&
         std::strncmp(a.record.name, b.record.name, sizeof(a.record.name)) == 0 &&
         SerialOf(a.document) == SerialOf(b.document);
}

bool SamePort(const ScannedDevice& a, const ScannedDevice& b) {
  return a.record.kind == b.record.kind && std::strncmp(a.record.name, b.record.name, sizeof(a.record.name)) == 0;
}

std::vector<std::uint32_t> SlotsInUse(DeviceSystem& system) {
  std::vector<std::uint32_t> slots;
  for (std::uint32_t p = system.FreeCount() + 1; p <= BRIX_DEVICE_MAX_NUM; ++p) slots.push_back(system.SlotAtPosition(p));
  return slots;
}

void Release(DeviceSystem& system, std::uint32_t slot) {
  DeviceSlot& entry = system.At(slot);
  system.Deallocate({slot, entry.id});
  entry.device = ScannedDevice{};
  entry.open = false;
}

// Takes a new slot for the device; false when the table is full.
bool Take(DeviceSystem& system, const ScannedDevice& device, bool log) {
  const Handle handle = system.Allocate();
  if (handle.slot == 0) {
    LogRecord(spdlog::level::info, "BRIXSystemRefreshDevices", "Allocate : sid:0 gid:0");
    return false;
  }
  if (log) {
    LogRecord(spdlog::level::info, "BRIXSystemRefreshDevices",
              fmt::format("Allocate : sid:{} gid:{}", handle.slot, handle.id));
  }
  DeviceSlot& entry = system.At(handle.slot);
  if (!entry.impl.IsOpen()) entry.impl = Pelto::OldDeviceImpl{};
  entry.device = device;
  entry.open = false;
  return true;
}

void Refresh(DeviceSlot& entry, const ScannedDevice& found) {
  entry.device.record.serial = found.record.serial;
  entry.device.record.socket = found.record.socket;
  entry.device.document = found.document;
}

void CloseAllDevices() {
  DeviceSystem& system = Devices();
  for (std::uint32_t slot : SlotsInUse(system)) {
    DeviceSlot& entry = system.At(slot);
    if (entry.impl.IsOpen()) {
      entry.impl.Stop();
      entry.impl.Close();
    }
    entry.open = false;
    system.Deallocate({slot, entry.id});
  }
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

DeviceSystem& Devices() {
  static DeviceSystem system("BRIX::DeviceSystem");
  return system;
}

void SetScanFunctionForTesting(ScanFunction scan) { g_scan = scan; }

int ListDevices(std::vector<DeviceHandle>* out, int option) {
  // The table is built before the exit entry goes in, so that it is still there when the entry runs.
  DeviceSystem& system = Devices();
  if (!g_exit_registered.exchange(true)) AtExitPush(&CloseAllDevices);
  if (out != nullptr) out->clear();
  const auto start = std::chrono::steady_clock::now();

  std::vector<ScannedDevice> found(BRIX_DEVICE_MAX_NUM);
  int n = 0;
  (g_scan != nullptr ? g_scan : &Pelto::OldDeviceImpl::Scan)(found.data(), BRIX_DEVICE_MAX_NUM, &n, option);
  if (n < 0 || n > static_cast<int>(BRIX_DEVICE_MAX_NUM)) n = 0;
  found.resize(static_cast<size_t>(n));
  ZELK_LOG_DEBUG("OldDeviceImpl::Scan size {}", n);

  std::vector<const ScannedDevice*> list_a;
  std::vector<const ScannedDevice*> list_b;
  for (const ScannedDevice& device : found) {
    if (HasNoSerial(device.document)) continue;
    list_a.push_back(&device);
    ZELK_LOG_INFO("Device serialNum: {}", SerialOf(device.document).dump());
  }
  LogRecord(spdlog::level::debug, "BRIXSystemRefreshDevices",
            fmt::format("valid_queue {}, BRIX_DEVICE_MAX_NUM {}", system.FreeCount() + 1, BRIX_DEVICE_MAX_NUM));

  for (std::uint32_t slot : SlotsInUse(system)) {
    DeviceSlot& entry = system.At(slot);
    const ScannedDevice* match = nullptr;
    for (const ScannedDevice* device : list_a) {
      if (SameDevice(*device, entry.device)) {
        match = device;
        break;
      }
    }
    if (match != nullptr) {
      Refresh(entry, *match);
    } else if (!entry.impl.IsOpen()) {
      const std::int32_t id = entry.id;
      Release(system, slot);
      LogRecord(spdlog::level::info, "BRIXSystemRefreshDevices", fmt::format("Deallocate : sid:{} gid:{}", slot, id));
    }
  }

  for (const ScannedDevice* device : list_a) {
    bool present = false;
    for (std::uint32_t slot : SlotsInUse(system)) present = present || SameDevice(*device, system.At(slot).device);
    if (!present) Take(system, *device, true);
  }

  for (const ScannedDevice& device : found) {
    if (!HasNoSerial(device.document)) continue;
    list_b.push_back(&device);
    ZELK_LOG_INFO("Device serialNum: {}", SerialOf(device.document).dump());
  }
  if (!list_b.empty()) {
    // Devices without a serial cannot be told apart by it; an open one found again on the same
    // port keeps its slot and its connection, so that its users' handle stays good.
    std::vector<bool> taken(list_b.size(), false);
    for (std::uint32_t slot : SlotsInUse(system)) {
      DeviceSlot& entry = system.At(slot);
      if (!HasNoSerial(entry.device.document)) continue;
      if (entry.impl.IsOpen()) {
        for (size_t i = 0; i < list_b.size(); ++i) {
          if (!taken[i] && SamePort(*list_b[i], entry.device)) {
            Refresh(entry, *list_b[i]);
            taken[i] = true;
            break;
          }
        }
        continue;
      }
      Release(system, slot);
    }
    for (size_t i = 0; i < list_b.size(); ++i) {
      if (!taken[i]) Take(system, *list_b[i], false);
    }
  }

  for (std::uint32_t slot : SlotsInUse(system)) {
    const DeviceHandle handle{slot, system.At(slot).id};
    if (out != nullptr) out->push_back(handle);
    LogRecord(spdlog::level::info, "ListDevicesHandle", fmt::format("sid:{} gid:{}", handle.sid, handle.gid));
  }
  ZELK_LOG_DEBUG("ListDevices Time Cost:{} seconds", SecondsSince(start));
  return 0;
}

bool DeviceHandle::IsValid() const { return Devices().IsValid({sid, gid}); }

bool DeviceHandle::IsOpen() const { return IsValid() && Devices().At(sid).open; }

bool DeviceHandle::IsReachable() const {
  if (!IsValid()) return false;
  const auto& record = Devices().At(sid).device.record;
  return record.kind != Pelto::kDevicePortTcp || record.socket.reachable;
}

bool DeviceHandle::IsUsable() const { return IsOpen() && IsReachable(); }

int DeviceHandle::Open(bool quick) {
  if (sid < 1 || sid > BRIX_DEVICE_MAX_NUM) return BrixResult_Failure;
  DeviceSlot& entry = Devices().At(sid);
  ZELK_LOG_DEBUG("Open {}", entry.device.record.name);
  // A handle from before the slot was released names another device now.
  if (!IsValid() || entry.open) return BrixResult_Failure;
  const ScannedDevice copy = entry.device;
  const BrixResult result = entry.impl.Open(copy, quick);
  if (result != BrixResult_Success) return result;
  entry.open = true;
  if (!quick) {
    std::uint32_t size = 0;
    if (entry.impl.GetFileSize("UDATA", &size) != BrixResult_Success) {
      entry.user_document.clear();
      entry.write_back = false;
      entry.user_document_at_open = entry.user_document;
      return BrixResult_Success;
    }
    if (size >= kUserDataLimit) {
      ZELK_LOG_DEBUG("UDATA is Uninitialized");
      entry.user_document.clear();
    } else {
      std::vector<std::uint8_t> bytes(size, 0);
      std::uint32_t read = 0;
      if (size > 0 && entry.impl.ReadUserDataFile(bytes.data(), size, &read) != BrixResult_Success) {
        entry.user_document.clear();
      } else {
        if (read != size) ZELK_LOG_ERROR("size != udata_file_size  {}  {}", read, size);
        if (read > bytes.size()) read = static_cast<std::uint32_t>(bytes.size());
        const char* text = reinterpret_cast<const char*>(bytes.data());
        const std::string json_text(text, strnlen(text, read));
        nlohmann::json parsed = nlohmann::json::parse(json_text, nullptr, false);
        if (parsed.is_discarded()) {
          ZELK_LOG_WARN("DDATA is not Json format! : {}", json_text);
          entry.user_document.clear();
        } else if (!parsed.is_object()) {
          ZELK_LOG_WARN("DDATA is not Json format!");
          entry.user_document.clear();
        } else {
          entry.user_document = std::move(parsed);
        }
      }
    }
    unsigned color = 0;
    LMGetUseColor(&color);
    LMSetColor(color);
    entry.write_back = true;
  }
  entry.user_document_at_open = entry.user_document;
  return BrixResult_Success;
}

int DeviceHandle::Close() {
  if (sid >= 1 && sid <= BRIX_DEVICE_MAX_NUM) ZELK_LOG_DEBUG("Close {}", Devices().At(sid).device.record.name);
  if (!IsOpen()) return BrixResult_Failure;
  DeviceSlot& entry = Devices().At(sid);
  int status = 0;
  if (ProjectorGetStatus(&status) == BrixResult_Success && status != 1) ProjectorStopProject();
  if (entry.write_back) {
    const std::string now = entry.user_document.dump();
    if (now != entry.user_document_at_open.dump()) {
      std::vector<std::uint8_t> bytes(now.begin(), now.end());
      bytes.push_back(0);
      entry.impl.WriteUserDataFile(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
    entry.user_document.clear();
    entry.user_document_at_open.clear();
  }
  entry.open = false;
  return entry.impl.Close() != BrixResult_Success ? BrixResult_Failure : BrixResult_Success;
}

void DeviceHandle::Destroy() {
  if (!IsValid()) return;
  if (IsOpen()) Close();
  DeviceSlot& entry = Devices().At(sid);
  ZELK_LOG_DEBUG("d.m_handle ({} {})", sid, gid);
  ZELK_LOG_DEBUG("info: {}", entry.device.record.name);
  Release(Devices(), sid);
}

int DeviceHandle::GetPortInfo(DevicePortInfo* info) const {
  if (!IsValid() || info == nullptr) return BrixResult_Failure;
  const auto& record = Devices().At(sid).device.record;
  if (record.kind == Pelto::kDevicePortSerial) {
    info->port_type = 1;
    info->serial = record.serial;
  } else if (record.kind == Pelto::kDevicePortTcp) {
    info->port_type = 2;
    info->socket = record.socket;
  }
  return BrixResult_Success;
}

int DeviceHandle::GetFirmwareDate(std::int32_t* date, std::uint32_t* hw_id) const {
  if (!IsValid() || date == nullptr || hw_id == nullptr) return BrixResult_Failure;
  const auto& record = Devices().At(sid).device.record;
  *date = static_cast<std::int32_t>(record.fw_date);
  std::memcpy(hw_id, record.hw_id, sizeof(record.hw_id));
  return BrixResult_Success;
}

int DeviceHandle::GetFirmwareVersion(std::int32_t* version, std::uint64_t* dna) const {
  if (!IsValid() || version == nullptr || dna == nullptr) return BrixResult_Failure;
  const auto& record = Devices().At(sid).device.record;
  *version = static_cast<std::int32_t>(record.fw_version);
  *dna = record.dna;
  return BrixResult_Success;
}

bool DeviceHandle::GetImage08Flag() const {
  return sid >= 1 && sid <= BRIX_DEVICE_MAX_NUM && Devices().At(sid).device.record.image08_valid;
}

bool DeviceHandle::GetImage16Flag() const {
  return sid >= 1 && sid <= BRIX_DEVICE_MAX_NUM && Devices().At(sid).device.record.image16_valid;
}

nlohmann::json* DeviceHandle::GetUserData() { return IsUsable() ? &Devices().At(sid).user_document : nullptr; }

int DeviceHandle::GetTemperature(float* degrees) {
  if (!IsUsable()) return BrixResult_Failure;
  return Devices().At(sid).impl.GetTemperature(degrees);
}

int DeviceHandle::WriteRegister(int address, int value) {
  if (!IsUsable()) return BrixResult_Failure;
  return Devices().At(sid).impl.WriteRegister(static_cast<std::uint16_t>(address), static_cast<std::uint16_t>(value));
}

int DeviceHandle::ReadRegister(std::uint16_t address, std::int16_t* value) {
  if (!IsUsable() || value == nullptr) return BrixResult_Failure;
  std::uint16_t raw = 0;
  const int result = Devices().At(sid).impl.ReadRegister(address, &raw);
  if (result == BrixResult_Success) *value = static_cast<std::int16_t>(raw);
  return result;
}

int DeviceHandle::GetInfoByte(std::uint16_t selector, char* value) {
  if (!IsUsable() || value == nullptr) return BrixResult_Failure;
  std::uint8_t raw = 0;
  const int result = Devices().At(sid).impl.GetInfo(selector, &raw);
  if (result == BrixResult_Success) *value = static_cast<char>(raw);
  return result;
}

int DeviceHandle::SetUserFile(const char* name, const std::vector<std::uint8_t>& data, float* progress) {
  if (!IsUsable() || name == nullptr) return BrixResult_Failure;
  std::uint8_t empty = 0;
  const std::uint8_t* bytes = data.empty() ? &empty : data.data();
  return Devices().At(sid).impl.WriteNamedFile(name, bytes, static_cast<std::uint32_t>(data.size()), progress) ==
                 BrixResult_Success
             ? BrixResult_Success
             : BrixResult_Failure;
}

int DeviceHandle::GetUserFile(const char* name, std::vector<std::uint8_t>* data) {
  if (!IsUsable() || name == nullptr || data == nullptr) return BrixResult_Failure;
  data->resize(kUserDataLimit);
  std::uint32_t read = 0;
  if (Devices().At(sid).impl.ReadNamedFile(name, data->data(), kUserDataLimit, &read) != BrixResult_Success) {
    return BrixResult_Failure;
  }
  data->resize(read);
  return BrixResult_Success;
}

int DeviceHandle::SetImageData(std::uint16_t image, const std::vector<std::uint8_t>& data, float* progress) {
  if (!IsUsable()) return BrixResult_Failure;
  std::uint8_t empty = 0;
  const std::uint8_t* bytes = data.empty() ? &empty : data.data();
  return Devices().At(sid).impl.SetImageData(image, bytes, static_cast<std::uint32_t>(data.size()), progress) ==
                 BrixResult_Success
             ? BrixResult_Success
             : BrixResult_Failure;
}

int DeviceHandle::GetImageData(std::uint16_t image, std::vector<std::uint8_t>* data) {
  if (!IsUsable() || data == nullptr) return BrixResult_Failure;
  data->resize(kUserDataLimit);
  std::uint32_t read = 0;
  if (Devices().At(sid).impl.GetImageData(image, data->data(), kUserDataLimit, &read) != BrixResult_Success) {
    return BrixResult_Failure;
  }
  data->resize(read);
  return BrixResult_Success;
}

int DeviceHandle::UpdateFpga(const std::vector<std::uint8_t>& image, float* progress) {
  if (sid < 1 || sid > BRIX_DEVICE_MAX_NUM || !Devices().At(sid).impl.IsOpen()) return BrixResult_Failure;
  return Devices().At(sid).impl.UpdateFpga(image, progress) == BrixResult_Success ? BrixResult_Success
                                                                                  : BrixResult_Failure;
}

int DeviceHandle::UpdateArm(const std::vector<std::uint8_t>& image, float* progress) {
  if (sid < 1 || sid > BRIX_DEVICE_MAX_NUM || !Devices().At(sid).impl.IsOpen()) return BrixResult_Failure;
  return Devices().At(sid).impl.UpdateArm(image, progress) == BrixResult_Success ? BrixResult_Success
                                                                                 : BrixResult_Failure;
}

}  // namespace Zelk::BRIX
