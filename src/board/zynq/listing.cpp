/*
 * Finds the connected boards and builds one record for each that can be described. A record starts
 * with the port's own fields; a port with status 1 is then opened for its factory store, while a
 * network port with status 2 to 4 is described from its discovery reply. The flags derived from
 * those fields come last, so they must not be computed earlier. Store reading goes through a
 * reader that remembers its first failure, which is why a record may be filled only in part.
 */
#include "board/zynq/listing.h"

#include <limits>
#include <memory>

#include "board/transport/fixed_text.h"
#include "board/transport/zynq/port_factory.h"
#include "board/transport/zynq/protocol.h"
#include "board/zynq/kvsystem.h"
#include "board/zynq/zynq_brix.h"
#include "foundation/error_codes.h"
#include "foundation/log.h"

namespace Zelk {
namespace {

// The two dates are compared differently: the colour switch includes its own day, while the
// extended modes need a date strictly after theirs.
constexpr std::int32_t kColourDateSwitch = 20211201;
constexpr std::int32_t kExtendedModesAfter = 20220705;
constexpr int kListBothPortKinds = 3;

// The listing's records are logged under the listing's name, whichever step writes them.
template <typename... Args>
void LogListing(fmt::format_string<Args...> format, Args&&... args) {
  LogRecord(spdlog::level::info, "ListZynqBrixInfos", fmt::format(format, std::forward<Args>(args)...));
}

// Reads the store's keys one by one; the first absent or ill-typed key stops every later read.
class StoreReader {
 public:
  // Only a reference is kept, so the store must outlive the reader.
  explicit StoreReader(const nlohmann::json& store) : store_(store) {}

  // On failure the assignment both records the failure and returns false. Find then gives null for
  // every later key, and *out is left alone.
  bool Text(const char* key, std::string* out) {
    const nlohmann::json* value = Find(key);
    if (value == nullptr || !value->is_string()) return ok_ = false;
    *out = value->get<std::string>();
    return true;
  }
  bool Integer(const char* key, std::int32_t* out) {
    const nlohmann::json* value = Find(key);
    if (value == nullptr || !IsInt32(*value)) return ok_ = false;
    *out = value->get<std::int32_t>();
    return true;
  }
  // An optional key: absent gives the fallback, a value of another type still ends the filling.
  bool OptionalInteger(const char* key, std::int32_t fallback, std::int32_t* out) {
    // Without this check an absent optional key would still deliver its fallback after an earlier
    // read had failed.
    if (!ok_) return false;
    if (!store_.is_object() || store_.find(key) == store_.end()) {
      *out = fallback;
      return true;
    }
    return Integer(key, out);
  }
  // Stands apart from the failure state: it neither looks at it nor changes it, since a missing
  // key is a plain "no" here.
  bool NonEmptyText(const char* key) {
    if (!store_.is_object()) return false;
    const auto it = store_.find(key);
    return it != store_.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
  }
  bool ok() const { return ok_; }

 private:
  // Unsigned values go first, since the library also counts them as integers: 18446744073709551615
  // read as a signed 64-bit number would turn into -1 and pass the range check.
  static bool IsInt32(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max();
    if (!value.is_number_integer()) return false;
    const std::int64_t v = value.get<std::int64_t>();
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
  }
  const nlohmann::json* Find(const char* key) const {
    if (!ok_ || !store_.is_object()) return nullptr;
    const auto it = store_.find(key);
    return it == store_.end() ? nullptr : &*it;
  }

  const nlohmann::json& store_;
  bool ok_ = true;
};

// A stored 0 becomes 4. Both 7 and 15 are replaced according to the firmware date: 15 with
// 20211130 gives 7, while 7 with 20211201 gives 15. Other values pass through.
std::int32_t SupportColour(std::int32_t stored, std::int32_t date) {
  if (stored == 0) return 4;
  if (stored == 7 || stored == 15) return date < kColourDateSwitch ? 7 : 15;
  return stored;
}

// Follows the same cases as SupportColour with other results: a stored 7 or 15 gives 4 before the
// switch date and 8 from that day on. A date of 0, from an unreadable version, counts as before.
std::int32_t CalibrationColour(std::int32_t stored, std::int32_t date) {
  if (stored == 0) return 4;
  if (stored == 7 || stored == 15) return date < kColourDateSwitch ? 4 : 8;
  return stored;
}

void FillPortFields(const ZYNQPort::PortInfo& port, BrixInfo* info) {
  if (port.type == ZYNQPort::PortType_GigE) {
    info->network_method = port.gige.method;
    info->ip = port.gige.ip;
    info->netmask = port.gige.netmask;
    info->gateway = port.gige.gateway;
    info->mac = port.gige.mac;
    info->interface_ip = port.gige.interface_ip;
    info->interface_netmask = port.gige.interface_netmask;
    info->host_mac = port.gige.host_mac;
    info->interface_name = port.gige.interface_name;
    info->status = port.status;
  } else {
    info->usb_name = port.usb.name;
    // A USB port is always recorded with status 1, whatever the port entry says. The listing
    // itself branches on the port's own status.
    info->status = 1;
  }
  info->port_type = port.type;
}

void FillCamera(CameraInfo* camera, std::int32_t index, std::int32_t manufacturer, std::int32_t port_type,
                std::string_view serial) {
  camera->index = index;
  camera->manufacturer = manufacturer;
  camera->port_type = port_type;
  camera->serial_number = std::string(serial);
}

// A board that answered discovery but cannot be talked to: what its discovery reply told.
void FillFromDiscovery(const ZYNQPort::PortInfo& port, BrixInfo* info) {
  LogListing("device : {}", FixedText(port.serial_num));
  LogListing("device status: {}", port.status);
  info->serial_num = std::string(FixedText(port.serial_num));
  info->product_id = std::string(FixedText(port.product_id));
  // Fixed values, as this path does not open the board to read its store. Hardware version 2 is
  // also the fallback used when a store lacks that key.
  info->camera_num = 2;
  info->hardware_version = 2;
  FillCamera(&info->cameras[0], 4, port.left_camera_type, port.type, FixedText(port.left_camera_sn));
  FillCamera(&info->cameras[1], 2, port.right_camera_type, port.type, FixedText(port.right_camera_sn));
  info->dna = std::string(FixedText(port.dna));
}

// Opens the board for a moment and reads its factory store: false when it cannot be reached.
bool ReadFactoryStore(const ZYNQPort::PortInfo& port, nlohmann::json* store) {
  Protocol protocol;
  // The handle owns the port and destroys it on each return path, while the protocol only borrows
  // the pointer. Close follows a successful Open whether or not the dump worked.
  std::unique_ptr<ZYNQPort::Port, void (*)(ZYNQPort::Port*)> handle(PortCreate(port), PortDestroy);
  if (!handle || handle->Open() != BrixResult_Success) return false;
  protocol.port = handle.get();
  const bool read = ZYNQ_KvsystemDump(&protocol, kKvTypeFactory, store) == BrixResult_Success;
  handle->Close();
  return read;
}

}  // namespace

std::int32_t FirmwareDate(const std::string& fwversion) {
  // A version ending in 20220705 gives that number. If the last eight characters are "202207b1",
  // reading stops at the letter and gives 202207, which is earlier than both date constants. Eight
  // digits cannot overflow 32 bits.
  if (fwversion.size() < 8) return 0;
  std::int32_t date = 0;
  for (std::size_t i = fwversion.size() - 8; i < fwversion.size(); ++i) {
    const char c = fwversion[i];
    if (c < '0' || c > '9') break;
    date = date * 10 + (c - '0');
  }
  return date;
}

// Each early return keeps what was filled so far and leaves the remaining fields as the caller
// passed them. The order of the reads therefore decides what a record from an incomplete store
// contains.
void FillFromFactoryStore(const nlohmann::json& store, std::int32_t port_type, BrixInfo* info) {
  StoreReader read(store);
  if (!read.Text("str_serial_num", &info->serial_num)) return;
  LogListing("device : {}", info->serial_num);
  if (!read.Text("str_product_id", &info->product_id) || !read.Text("str_manufac_date", &info->manufac_date) ||
      !read.Text("str_nickname", &info->nickname) || !read.Text("str_fwversion", &info->fwversion)) {
    return;
  }
  info->camera_num = 2;
  // Read into locals so that a camera is filled only when both of its keys are good.
  std::int32_t manufacturer = 0;
  std::string serial;
  if (!read.Integer("int_left_camera_type", &manufacturer) || !read.Text("str_left_camera_sn", &serial)) return;
  FillCamera(&info->cameras[0], 4, manufacturer, port_type, serial);
  if (!read.Integer("int_right_camera_type", &manufacturer) || !read.Text("str_right_camera_sn", &serial)) return;
  FillCamera(&info->cameras[1], 2, manufacturer, port_type, serial);
  if (!read.Text("str_dna", &info->dna)) return;
  // Both colour mappings depend on this date, so the firmware version has to be read before them.
  const std::int32_t date = FirmwareDate(info->fwversion);
  std::int32_t colour = 0;
  if (!read.Integer("int_projector_support_color", &colour)) return;
  info->projector_support_color = SupportColour(colour, date);
  if (!read.Integer("int_projector_calibration_color", &colour)) return;
  info->projector_calibration_color = CalibrationColour(colour, date);
  if (!read.OptionalInteger("int_projector_type", 0, &info->projector_type)) return;
  if (!read.OptionalInteger("int_hardware_version", 2, &info->hardware_version)) return;
  LogListing("device version: {}", info->hardware_version);
  // The distance keys are spelled "woking" in the store lookups, unlike the fields. They are
  // mandatory, so a changed spelling would end the filling here.
  if (!read.OptionalInteger("int_no_busy_mode", 0, &info->no_busy_mode) ||
      !read.Integer("int_wokingdist_near_mm", &info->workingdist_near_mm) ||
      !read.Integer("int_wokingdist_far_mm", &info->workingdist_far_mm)) {
    return;
  }
  // One camera with a non-empty text is enough.
  info->support_solo =
      read.NonEmptyText("str_left_camera_param31415926norm") || read.NonEmptyText("str_right_camera_param31415926norm");
}

void FinishRecord(BrixInfo* info) {
  // With a non-zero projector type, firmware 20220705 gives false and 20220706 gives true.
  info->extended_capture_modes = info->projector_type != 0 && FirmwareDate(info->fwversion) > kExtendedModesAfter;
  info->support_duet = !info->cameras[0].serial_number.empty() && !info->cameras[1].serial_number.empty();
}

std::int32_t ListZynqBrixInfos(BrixInfo* infos, std::int32_t max) {
  if (max < 1) return Zelk_Error_InvalidInput;
  if (infos == nullptr) return Zelk_Error_NullPointer;
  std::vector<ZYNQPort::PortInfo> ports;
  ListPort(ports, kListBothPortKinds);
  // Saved before the loop, so the remembered list also holds ports that are skipped below or fall
  // beyond max.
  SetLastPortList(ports);
  std::int32_t written = 0;
  for (const ZYNQPort::PortInfo& port : ports) {
    if (written >= max) break;
    // Works on a copy of the caller's record: fields nobody fills keep the caller's values, and a
    // skipped board leaves the array untouched.
    BrixInfo record = infos[written];
    FillPortFields(port, &record);
    if (port.status == 1) {
      nlohmann::json store;
      // An unreachable board takes no slot, as written does not advance and the next port uses the
      // same one. A board whose store is incomplete is still listed.
      if (!ReadFactoryStore(port, &store)) continue;
      FillFromFactoryStore(store, port.type, &record);
    } else if (port.type == ZYNQPort::PortType_GigE && port.status >= 2 && port.status <= 4) {
      FillFromDiscovery(port, &record);
    } else {
      LogListing("device status: {}", port.status);
    }
    FinishRecord(&record);
    infos[written++] = std::move(record);
  }
  return written;
}

}  // namespace Zelk
