/*
 * Keeps a table of up to 16 scanned boards and runs operations on them through handles made of a
 * slot number and an id. A listing scans, matches the results against the slots in use, releases
 * or takes slots, and hands out handles. Handle members hold their slot's lock through
 * DeviceAccess, check the handle or the connection, and then call the slot's impl or read the
 * record stored by the scan. Two levels of lock guard this state: the table lock comes first and
 * slot locks second, and code that needs both must keep that order. Listings, Destroy and the
 * closing at exit take both.
 */
#include "board/pelto/device_system.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <utility>

#include "board/transport/board_json.h"
#include "foundation/exit_registry.h"
#include "foundation/log.h"

namespace Zelk::BRIX {
namespace {

using Pelto::ScannedDevice;

// Null selects the real scan in OldDeviceImpl.
std::atomic<ScanFunction> g_scan{nullptr};
std::atomic<bool> g_exit_registered{false};

// One lock per slot (index 0 unused) and the slot the current thread holds through DeviceAccess.
std::array<std::mutex, BRIX_DEVICE_MAX_NUM + 1>& SlotLocks() {
  // The extra element lets a slot number from 1 to 16 index the array directly.
  static std::array<std::mutex, BRIX_DEVICE_MAX_NUM + 1> locks;
  return locks;
}
// 0 means that the thread holds no slot, which works because slot numbers start at 1.
thread_local std::uint32_t t_held_slot = 0;

// Every slot held at once, for the table's own walks: a refresh waits for the operations under
// way and none starts until it is done. Taken only under the table's lock, in slot order.
class AllSlots {
 public:
  // The mutexes are not recursive, so the calling thread must hold no slot when it gets here.
  // These locks are not recorded in t_held_slot either: a DeviceHandle member called while an
  // AllSlots is alive would wait for its own thread forever. That is why the walks below use the
  // table entries directly.
  AllSlots() {
    for (std::uint32_t slot = 1; slot <= BRIX_DEVICE_MAX_NUM; ++slot) SlotLocks()[slot].lock();
  }
  ~AllSlots() {
    for (std::uint32_t slot = BRIX_DEVICE_MAX_NUM; slot >= 1; --slot) SlotLocks()[slot].unlock();
  }
  AllSlots(const AllSlots&) = delete;
  AllSlots& operator=(const AllSlots&) = delete;
};

// True only for a serial that is present as a string and is empty or the FFFFFFFF filler. A
// document with no Board object or no string serial gives false, so such a device is handled with
// those that have a serial.
bool HasNoSerial(const nlohmann::json& document) {
  const auto board = document.find("Board");
  if (board == document.end() || !board->is_object()) return false;
  const auto serial = board->find("serialNum");
  if (serial == board->end() || !serial->is_string()) return false;
  const auto& text = serial->get_ref<const std::string&>();
  return text == "FFFFFFFF" || text.empty();
}

// A missing serial comes back as JSON null, and two nulls compare equal, so devices that both lack
// the field are then told apart by port kind and name alone.
nlohmann::json SerialOf(const nlohmann::json& document) {
  const auto board = document.find("Board");
  if (board == document.end() || !board->is_object()) return nullptr;
  const auto serial = board->find("serialNum");
  return serial == board->end() ? nlohmann::json() : *serial;
}

// The port counts as well as the serial: a board that moves to a port with another name is a
// different device here and gets a slot of its own.
bool SameDevice(const ScannedDevice& a, const ScannedDevice& b) {
  return a.record.kind == b.record.kind && std::strncmp(a.record.name, b.record.name, sizeof(a.record.name)) == 0 &&
         SerialOf(a.document) == SerialOf(b.document);
}

bool SamePort(const ScannedDevice& a, const ScannedDevice& b) {
  return a.record.kind == b.record.kind && std::strncmp(a.record.name, b.record.name, sizeof(a.record.name)) == 0;
}

// Free slots fill the first positions and used ones the rest: with 13 free, positions 14, 15 and
// 16 are read. The result is a copy, so callers can release or take slots while they walk it.
std::vector<std::uint32_t> SlotsInUse(DeviceSystem& system) {
  std::vector<std::uint32_t> slots;
  for (std::uint32_t p = system.FreeCount() + 1; p <= BRIX_DEVICE_MAX_NUM; ++p)
    slots.push_back(system.SlotAtPosition(p));
  return slots;
}

// Needs the table lock and the slot held. It does not close impl, so a connection has to be closed
// before the slot is given up.
void Release(DeviceSystem& system, std::uint32_t slot) {
  DeviceSlot& entry = system.At(slot);
  system.Deallocate({slot, entry.id});
  entry.device = ScannedDevice{};
  entry.open = false;
}

// Takes a new slot for the device; false when the table is full.
bool Take(DeviceSystem& system, ScannedDevice&& device, bool log) {
  // Slot 0 is the answer of a full table; the device is then left out of the listing.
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
  // A closed impl is replaced so that the new device starts without state from the slot's previous
  // one.
  if (!entry.impl.IsOpen()) entry.impl = Pelto::OldDeviceImpl{};
  entry.device = std::move(device);
  entry.open = false;
  return true;
}

// The documents come from boards: they are moved into the table, never copied.
void Refresh(DeviceSlot& entry, ScannedDevice&& found) {
  // Kind and name already match when this is called. The remaining record fields, such as the
  // firmware version, keep the values they had when the slot was taken.
  entry.device.record.serial = found.record.serial;
  entry.device.record.socket = found.record.socket;
  entry.device.document = std::move(found.document);
}

// Runs at exit. It stops and closes each connection through impl and, unlike DeviceHandle::Close,
// does not write the user document back.
void CloseAllDevices() {
  DeviceSystem& system = Devices();
  const auto table = system.Lock();
  const AllSlots all;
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

// Passing null brings the real scan back.
void SetScanFunctionForTesting(ScanFunction scan) { g_scan = scan; }

// Slots are released before new ones are taken, so a full table can still accept a new board when
// an old one has gone. With a null out the table is refreshed all the same.
int ListDevices(std::vector<DeviceHandle>* out, int option) {
  // The table is built before the exit entry goes in, so that it is still there when the entry runs.
  DeviceSystem& system = Devices();
  // exchange returns the earlier value, so only the first call registers the closing, even when
  // several threads arrive together.
  if (!g_exit_registered.exchange(true)) AtExitPush(&CloseAllDevices);
  // Whole listings one at a time: two scans at once would open each board twice, and the second
  // opening fails, so that one scan would miss boards that are there.
  const auto table = system.Lock();
  if (out != nullptr) out->clear();
  const auto start = std::chrono::steady_clock::now();

  std::vector<ScannedDevice> found(BRIX_DEVICE_MAX_NUM);
  int n = 0;
  const ScanFunction scan = g_scan.load();
  (scan != nullptr ? scan : &Pelto::OldDeviceImpl::Scan)(found.data(), BRIX_DEVICE_MAX_NUM, &n, option);
  // A count outside 0 to 16 is treated as an empty scan: closed devices lose their slots and open
  // ones keep them.
  if (n < 0 || n > static_cast<int>(BRIX_DEVICE_MAX_NUM)) n = 0;
  found.resize(static_cast<size_t>(n));
  ZELK_LOG_DEBUG("OldDeviceImpl::Scan size {}", n);

  // Taken only after the scan, so operations on boards already in the table can go on while it
  // runs.
  const AllSlots all;
  // Both lists point into found, which must not be resized from here on.
  std::vector<ScannedDevice*> list_a;
  std::vector<ScannedDevice*> list_b;
  for (ScannedDevice& device : found) {
    if (HasNoSerial(device.document)) continue;
    list_a.push_back(&device);
    ZELK_LOG_INFO("Device serialNum: {}", CompactJson(SerialOf(device.document)));
  }
  LogRecord(spdlog::level::debug, "BRIXSystemRefreshDevices",
            fmt::format("valid_queue {}, BRIX_DEVICE_MAX_NUM {}", system.FreeCount() + 1, BRIX_DEVICE_MAX_NUM));

  // The documents come from boards: records go into the table by move, and a record that has
  // refreshed a slot (its document gone) is present already.
  std::vector<bool> placed(list_a.size(), false);
  // Slots without a serial match nothing in list_a. Closed ones are therefore released here, and
  // their devices take a slot again further down if the scan found them.
  for (std::uint32_t slot : SlotsInUse(system)) {
    DeviceSlot& entry = system.At(slot);
    // The list size stands for no match: with three records, 3 means none of 0, 1 and 2 fitted.
    size_t match = list_a.size();
    for (size_t i = 0; i < list_a.size() && match == list_a.size(); ++i) {
      if (!placed[i] && SameDevice(*list_a[i], entry.device)) match = i;
    }
    if (match != list_a.size()) {
      Refresh(entry, std::move(*list_a[match]));
      placed[match] = true;
    } else if (!entry.impl.IsOpen()) {
      const std::int32_t id = entry.id;
      Release(system, slot);
      LogRecord(spdlog::level::info, "BRIXSystemRefreshDevices", fmt::format("Deallocate : sid:{} gid:{}", slot, id));
    }
  }

  for (size_t i = 0; i < list_a.size(); ++i) {
    if (placed[i]) continue;
    bool present = false;
    // The slots are read anew for each record, so this also catches duplicates within one scan:
    // the first copy takes a slot, and the second finds it there and is dropped.
    for (std::uint32_t slot : SlotsInUse(system)) present = present || SameDevice(*list_a[i], system.At(slot).device);
    if (!present) Take(system, std::move(*list_a[i]), true);
  }

  for (ScannedDevice& device : found) {
    // A record whose document has been moved into a slot holds null by now. HasNoSerial is false
    // for null, so it is not picked up a second time.
    if (!HasNoSerial(device.document)) continue;
    list_b.push_back(&device);
    ZELK_LOG_INFO("Device serialNum: {}", CompactJson(SerialOf(device.document)));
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
          // A record serves one slot only, because its document is moved out on the first match.
          if (!taken[i] && SamePort(*list_b[i], entry.device)) {
            Refresh(entry, std::move(*list_b[i]));
            taken[i] = true;
            break;
          }
        }
        continue;
      }
      Release(system, slot);
    }
    for (size_t i = 0; i < list_b.size(); ++i) {
      if (!taken[i]) Take(system, std::move(*list_b[i]), false);
    }
  }

  // The list comes from the table and not from the scan, so it includes open devices that this
  // scan missed.
  for (std::uint32_t slot : SlotsInUse(system)) {
    const DeviceHandle handle{slot, system.At(slot).id};
    if (out != nullptr) out->push_back(handle);
    LogRecord(spdlog::level::info, "ListDevicesHandle", fmt::format("sid:{} gid:{}", handle.sid, handle.gid));
  }
  ZELK_LOG_DEBUG("ListDevices Time Cost:{} seconds", SecondsSince(start));
  return 0;
}

DeviceAccess::DeviceAccess(std::uint32_t sid) {
  // Returning early leaves sid_ at 0, so the destructor unlocks nothing. Close on slot 3 calls
  // IsOpen, which calls IsValid: the outermost access locks, the inner ones do nothing. Only the
  // latest slot is remembered, so a thread that holds 3 and then 5 must not ask for 3 again.
  if (sid < 1 || sid > BRIX_DEVICE_MAX_NUM || sid == t_held_slot) return;
  SlotLocks()[sid].lock();
  previous_ = t_held_slot;
  t_held_slot = sid;
  sid_ = sid;
}

DeviceAccess::~DeviceAccess() {
  if (sid_ == 0) return;
  // Puts back the outer slot, so a thread that took 5 while holding 3 is known to hold 3 again.
  t_held_slot = previous_;
  SlotLocks()[sid_].unlock();
}

// Members that index the table with At(sid) do so after this answered true or after their own
// range check.
bool DeviceHandle::IsValid() const {
  const DeviceAccess access(sid);
  return Devices().IsValid({sid, gid});
}

bool DeviceHandle::IsOpen() const {
  const DeviceAccess access(sid);
  return IsValid() && Devices().At(sid).open;
}

// Only network devices can be unreachable, and their flag dates from the last scan that found
// them.
bool DeviceHandle::IsReachable() const {
  const DeviceAccess access(sid);
  if (!IsValid()) return false;
  const auto& record = Devices().At(sid).device.record;
  return record.kind != Pelto::kDevicePortTcp || record.socket.reachable;
}

bool DeviceHandle::IsUsable() const {
  const DeviceAccess access(sid);
  return IsOpen() && IsReachable();
}

int DeviceHandle::Open(bool quick) {
  // The entry is read for the log before IsValid is asked, so the range has to be checked first.
  if (sid < 1 || sid > BRIX_DEVICE_MAX_NUM) return BrixResult_Failure;
  const DeviceAccess access(sid);
  DeviceSlot& entry = Devices().At(sid);
  ZELK_LOG_DEBUG("Open {}", entry.device.record.name);
  // A handle from before the slot was released names another device now.
  if (!IsValid() || entry.open) return BrixResult_Failure;
  const BrixResult result = entry.impl.Open(entry.device, quick);
  if (result != BrixResult_Success) return result;
  entry.open = true;
  // A quick open skips the board's user data and colour and leaves write_back as it was.
  if (!quick) {
    std::uint32_t size = 0;
    // Without a UDATA size the open still succeeds, but write_back goes off so that Close leaves
    // the board's file alone.
    if (entry.impl.GetFileSize("UDATA", &size) != BrixResult_Success) {
      entry.user_document.clear();
      entry.write_back = false;
      entry.user_document_at_open = entry.user_document;
      return BrixResult_Success;
    }
    // 10485760 bytes or more is taken as no user data and nothing is read; 10485759 would still be
    // read.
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
        // After a short read, say 60 of 100 bytes, the zero filler is cut off so that the decoder
        // sees only what the board sent.
        if (read < bytes.size()) bytes.resize(read);
        Pelto::DecodeUserData(bytes, &entry.user_document);
      }
    }
    // Neither result is checked, so trouble with the colour does not fail the open.
    unsigned color = 0;
    LMGetUseColor(&color);
    LMSetColor(color);
    entry.write_back = true;
  }
  // The baseline for Close. It is set after the colour calls, so nothing they change in the
  // document counts as an edit.
  entry.user_document_at_open = entry.user_document;
  return BrixResult_Success;
}

// The order matters: the projector is stopped and the user data written while the connection is
// still up, and impl is closed last.
int DeviceHandle::Close() {
  const DeviceAccess access(sid);
  if (sid >= 1 && sid <= BRIX_DEVICE_MAX_NUM) ZELK_LOG_DEBUG("Close {}", Devices().At(sid).device.record.name);
  if (!IsOpen()) return BrixResult_Failure;
  DeviceSlot& entry = Devices().At(sid);
  int status = 0;
  // The stop is skipped when the status is 1 or cannot be read.
  if (ProjectorGetStatus(&status) == BrixResult_Success && status != 1) ProjectorStopProject();
  if (entry.write_back) {
    const std::string now = CompactJson(entry.user_document);
    // Comparing the text means that an edit which was undone again causes no write.
    if (now != CompactJson(entry.user_document_at_open)) {
      std::vector<std::uint8_t> bytes(now.begin(), now.end());
      // The stored text ends in a zero byte, so 7 characters are written as 8 bytes.
      bytes.push_back(0);
      entry.impl.WriteUserDataFile(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
    entry.user_document.clear();
    entry.user_document_at_open.clear();
  }
  // Cleared before impl closes, so the handle counts as closed even when that fails and a second
  // Close returns failure.
  entry.open = false;
  return entry.impl.Close() != BrixResult_Success ? BrixResult_Failure : BrixResult_Success;
}

void DeviceHandle::Destroy() {
  // The table lock comes before the slot, as in ListDevices. A caller that already holds the slot
  // would reverse the order and could deadlock with a listing waiting for that slot.
  const auto table = Devices().Lock();
  const DeviceAccess access(sid);
  if (!IsValid()) return;
  if (IsOpen()) Close();
  DeviceSlot& entry = Devices().At(sid);
  ZELK_LOG_DEBUG("d.m_handle ({} {})", sid, gid);
  ZELK_LOG_DEBUG("info: {}", entry.device.record.name);
  Release(Devices(), sid);
}

// Fills only the part that fits the port kind; for any other kind info is left untouched and the
// result is still success.
int DeviceHandle::GetPortInfo(DevicePortInfo* info) const {
  const DeviceAccess access(sid);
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

// Answered from the scan record, so the device need not be open.
int DeviceHandle::GetFirmwareDate(std::int32_t* date, std::uint32_t* hw_id) const {
  const DeviceAccess access(sid);
  if (!IsValid() || date == nullptr || hw_id == nullptr) return BrixResult_Failure;
  const auto& record = Devices().At(sid).device.record;
  *date = static_cast<std::int32_t>(record.fw_date);
  // Copies the record's whole array, so hw_id must have room for all of it.
  std::memcpy(hw_id, record.hw_id, sizeof(record.hw_id));
  return BrixResult_Success;
}

int DeviceHandle::GetFirmwareVersion(std::int32_t* version, std::uint64_t* dna) const {
  const DeviceAccess access(sid);
  if (!IsValid() || version == nullptr || dna == nullptr) return BrixResult_Failure;
  const auto& record = Devices().At(sid).device.record;
  *version = static_cast<std::int32_t>(record.fw_version);
  *dna = record.dna;
  return BrixResult_Success;
}

// Checks the slot number but not gid, so the answer describes whatever record the slot holds now.
bool DeviceHandle::GetImage08Flag() const {
  const DeviceAccess access(sid);
  return sid >= 1 && sid <= BRIX_DEVICE_MAX_NUM && Devices().At(sid).device.record.image08_valid;
}

bool DeviceHandle::GetImage16Flag() const {
  const DeviceAccess access(sid);
  return sid >= 1 && sid <= BRIX_DEVICE_MAX_NUM && Devices().At(sid).device.record.image16_valid;
}

// Points into the slot itself. Edits made through it are what Close compares with the baseline and
// writes to the board.
nlohmann::json* DeviceHandle::GetUserData() {
  const DeviceAccess access(sid);
  return IsUsable() ? &Devices().At(sid).user_document : nullptr;
}

int DeviceHandle::GetTemperature(float* degrees) {
  const DeviceAccess access(sid);
  if (!IsUsable()) return BrixResult_Failure;
  return Devices().At(sid).impl.GetTemperature(degrees);
}

int DeviceHandle::WriteRegister(int address, int value) {
  const DeviceAccess access(sid);
  if (!IsUsable()) return BrixResult_Failure;
  // Both numbers are cut to 16 bits: address 0x12345 becomes 0x2345, and value -1 becomes 0xFFFF.
  return Devices().At(sid).impl.WriteRegister(static_cast<std::uint16_t>(address), static_cast<std::uint16_t>(value));
}

int DeviceHandle::ReadRegister(std::uint16_t address, std::int16_t* value) {
  const DeviceAccess access(sid);
  if (!IsUsable() || value == nullptr) return BrixResult_Failure;
  std::uint16_t raw = 0;
  const int result = Devices().At(sid).impl.ReadRegister(address, &raw);
  // The same 16 bits read as signed, so 0xFFFF gives -1; on failure value is not written.
  if (result == BrixResult_Success) *value = static_cast<std::int16_t>(raw);
  return result;
}

int DeviceHandle::GetInfoByte(std::uint16_t selector, char* value) {
  const DeviceAccess access(sid);
  if (!IsUsable() || value == nullptr) return BrixResult_Failure;
  std::uint8_t raw = 0;
  const int result = Devices().At(sid).impl.GetInfo(selector, &raw);
  if (result == BrixResult_Success) *value = static_cast<char>(raw);
  return result;
}

int DeviceHandle::SetUserFile(const char* name, const std::vector<std::uint8_t>& data, float* progress) {
  const DeviceAccess access(sid);
  if (!IsUsable() || name == nullptr) return BrixResult_Failure;
  std::uint8_t empty = 0;
  // data() of an empty vector may be null, so an empty file is sent as a valid pointer with length
  // 0.
  const std::uint8_t* bytes = data.empty() ? &empty : data.data();
  return Devices().At(sid).impl.WriteNamedFile(name, bytes, static_cast<std::uint32_t>(data.size()), progress) ==
                 BrixResult_Success
             ? BrixResult_Success
             : BrixResult_Failure;
}

int DeviceHandle::GetUserFile(const char* name, std::vector<std::uint8_t>* data) {
  const DeviceAccess access(sid);
  if (!IsUsable() || name == nullptr || data == nullptr) return BrixResult_Failure;
  // The buffer starts at the 10 MiB limit and is cut to the bytes read. After a failed read it
  // keeps the full size, so callers must go by the result.
  data->resize(kUserDataLimit);
  std::uint32_t read = 0;
  if (Devices().At(sid).impl.ReadNamedFile(name, data->data(), kUserDataLimit, &read) != BrixResult_Success) {
    return BrixResult_Failure;
  }
  data->resize(read);
  return BrixResult_Success;
}

int DeviceHandle::SetImageData(std::uint16_t image, const std::vector<std::uint8_t>& data, float* progress) {
  const DeviceAccess access(sid);
  if (!IsUsable()) return BrixResult_Failure;
  std::uint8_t empty = 0;
  const std::uint8_t* bytes = data.empty() ? &empty : data.data();
  return Devices().At(sid).impl.SetImageData(image, bytes, static_cast<std::uint32_t>(data.size()), progress) ==
                 BrixResult_Success
             ? BrixResult_Success
             : BrixResult_Failure;
}

int DeviceHandle::GetImageData(std::uint16_t image, std::vector<std::uint8_t>* data) {
  const DeviceAccess access(sid);
  if (!IsUsable() || data == nullptr) return BrixResult_Failure;
  // Sized and cut as in GetUserFile, with the same full-size buffer after a failure.
  data->resize(kUserDataLimit);
  std::uint32_t read = 0;
  if (Devices().At(sid).impl.GetImageData(image, data->data(), kUserDataLimit, &read) != BrixResult_Success) {
    return BrixResult_Failure;
  }
  data->resize(read);
  return BrixResult_Success;
}

int DeviceHandle::UpdateFpga(const std::vector<std::uint8_t>& image, float* progress) {
  const DeviceAccess access(sid);
  // Asks only for a live connection in impl, so neither gid nor the reachable flag matters. The
  // slot stays held for the whole update, and a listing waits until it ends.
  if (sid < 1 || sid > BRIX_DEVICE_MAX_NUM || !Devices().At(sid).impl.IsOpen()) return BrixResult_Failure;
  return Devices().At(sid).impl.UpdateFpga(image, progress) == BrixResult_Success ? BrixResult_Success
                                                                                  : BrixResult_Failure;
}

int DeviceHandle::UpdateArm(const std::vector<std::uint8_t>& image, float* progress) {
  const DeviceAccess access(sid);
  // Same condition and same hold on the slot as UpdateFpga.
  if (sid < 1 || sid > BRIX_DEVICE_MAX_NUM || !Devices().At(sid).impl.IsOpen()) return BrixResult_Failure;
  return Devices().At(sid).impl.UpdateArm(image, progress) == BrixResult_Success ? BrixResult_Success
                                                                                 : BrixResult_Failure;
}

}  // namespace Zelk::BRIX
