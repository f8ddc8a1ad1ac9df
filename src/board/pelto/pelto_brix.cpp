/*
 * Lists the older boards found over USB and GigE, turns a listed record back into a board object,
 * and drives that board through its device handle. A listing publishes its handles and
 * PeltoBrixCreate searches that published list, so a listing has to come first. Open reads
 * brightness, exposure and colour back from the board into m_applied_settings; the two calls that
 * start a projection then send only those of the three that differ. The high-level store is loaded
 * from the handle's user document in Open and put back in Close.
 */
#include "board/pelto/pelto_brix.h"

#include <fmt/format.h>

#include <utility>

#include "board/ipv4_text.h"
#include "board/published_list.h"
#include "foundation/log.h"

namespace Zelk {
namespace {

using BRIX::kResultNotOpen;
using BRIX::kResultOutOfRange;

// Both bounds are inclusive. Colour 8 raises the lower one from 3000 to 11000, so an exposure of
// 5000 fits colour 4 but not colour 8.
bool ExposureFits(std::int32_t exposure, std::int32_t color) {
  const std::int32_t low = color == 8 ? 11000 : 3000;
  return exposure >= low && exposure <= 4000000;
}

// The loop does not bound the count itself: ApplySettings has refused counts above
// PATTERNS_NUM_MAX before either trigger call builds this list. A count of zero or less gives an
// empty list.
std::vector<std::uint16_t> PatternList(const BrixSettings& settings) {
  std::vector<std::uint16_t> patterns;
  for (std::int32_t i = 0; i < settings.patterns_num; ++i) {
    patterns.push_back(static_cast<std::uint16_t>(settings.image_array[i]));
  }
  return patterns;
}

// Port type 2 is named by its IP address, any other type by its serial port name. PeltoBrixCreate
// picks the record's field by the same test, so it compares texts of the same kind.
std::string AddressText(const BRIX::DevicePortInfo& port) {
  return port.port_type == 2 ? std::string(port.socket.ip) : std::string(port.serial.name);
}

// The list is built on first use, and the language makes that initialisation safe when two threads
// arrive together.
PublishedList<BRIX::DeviceHandle>& Published() {
  static PublishedList<BRIX::DeviceHandle> handles;
  return handles;
}

}  // namespace

std::vector<BRIX::DeviceHandle> LastPeltoList() { return Published().Get(); }

void SetLastPeltoList(std::vector<BRIX::DeviceHandle> handles) { Published().Set(std::move(handles)); }

void HighlevelFromUserData(const nlohmann::json* user, nlohmann::json* highlevel) {
  // This stays null for a null document, for one that is not an object and for a missing key, so
  // all three log "not found"; only a value of another kind gets the second text.
  const nlohmann::json* stored = nullptr;
  if (user != nullptr && user->is_object()) {
    const auto found = user->find("Highlevel");
    if (found != user->end()) stored = &*found;
  }
  if (stored != nullptr && stored->is_object()) {
    *highlevel = *stored;
    return;
  }
  LogRecord(spdlog::level::warn, "Open", stored == nullptr ? "Highlevel not found!" : "Highlevel is not a object!");
  highlevel->clear();
}

void HighlevelIntoUserData(const nlohmann::json& highlevel, nlohmann::json* user) {
  if (user == nullptr) return;
  // A null document has to become an object first, or the test below would skip it and the store
  // would be dropped.
  if (user->is_null()) *user = nlohmann::json::object();
  if (user->is_object()) (*user)["Highlevel"] = highlevel;
}

std::int32_t ListPeltoBrixInfos(BrixInfo* infos, std::int32_t capacity) {
  std::vector<BRIX::DeviceHandle> list;
  BRIX::ListDevices(&list, Pelto::ListDeviceOption_USB | Pelto::ListDeviceOption_GigE);
  // Published before the output checks, so a call with no array or no capacity returns 0 but still
  // refreshes what PeltoBrixCreate searches. The whole list is published even when capacity cuts
  // the records short.
  SetLastPeltoList(list);
  if (infos == nullptr || capacity <= 0) return 0;
  std::int32_t filled = 0;
  for (BRIX::DeviceHandle& handle : list) {
    // The caller's array may be shorter than the table.
    if (filled >= capacity) break;
    // One device read whole: a listing on another thread does not refresh it half way.
    const BRIX::DeviceAccess access(handle.sid);
    BrixInfo& info = infos[filled++];
    BRIX::DeviceBoardInfo board;
    handle.GetBoardInfo(&board);
    info.serial_num = board.serialNum;
    info.product_id = board.productID;
    info.manufac_date = board.manufacDate;

    std::int32_t fw_date = 0, fw_version = 0;
    std::uint32_t hw_id[3] = {};
    std::uint64_t dna = 0;
    handle.GetFirmwareDate(&fw_date, hw_id);
    handle.GetFirmwareVersion(&fw_version, &dna);
    // Subtracting 20000000 drops the century, and the mask keeps 24 bits so the hex part is always
    // six digits. Date 20211201 with version 0x1A2B gives "v1.0.0_pelto-211201-001A2B".
    info.fwversion =
        fmt::format("v1.0.0_pelto-{}-{:06X}", fw_date - 20000000, static_cast<std::uint32_t>(fw_version) & 0xFFFFFF);
    info.dna = fmt::format("{:X}", dna);

    BRIX::DevicePortInfo port;
    handle.GetPortInfo(&port);
    if (port.port_type == 2) {
      info.port_type = 2;
      info.status = port.socket.reachable ? 1 : 3;
      // A dna still at its initial zero was formatted above as "0"; an unreachable board gets an
      // empty text instead.
      if (!port.socket.reachable) info.dna.clear();
      info.ip = port.socket.ip;
      info.netmask = port.socket.netmask;
      info.gateway = port.socket.gateway;
      const std::uint8_t* mac = port.socket.mac;
      info.mac =
          fmt::format("{:02X}-{:02X}-{:02X}-{:02X}-{:02X}-{:02X}", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
      // Any other method leaves the record's network_method as it was.
      if (port.socket.method == 0 || port.socket.method == 1)
        info.network_method = static_cast<int>(port.socket.method);
      info.interface_ip = port.socket.adapter.ip;
      info.interface_netmask = port.socket.adapter.netmask;
      info.interface_name = port.socket.adapter.name;
    } else if (port.port_type == 1) {
      info.port_type = 1;
      info.status = 1;
      info.usb_name = port.serial.name;
    }

    // The order matters: cameras[0] is index 4 and cameras[1] is index 2, and SetBrixInfo writes
    // them as left and right by position.
    const int indices[2] = {4, 2};
    for (int c = 0; c < 2; ++c) {
      BRIX::DeviceCameraInfo camera;
      handle.GetCameraInfo(indices[c], &camera);
      info.cameras[c].index = indices[c];
      info.cameras[c].manufacturer = camera.cameraType;
      // Taken from the record, so the port branch above has to run before this loop.
      info.cameras[c].port_type = info.port_type;
      info.cameras[c].serial_number = camera.sn;
    }
    info.camera_num = 2;

    unsigned support = 0, use = 0;
    handle.LMGetSupportColor(&support);
    // For 7 and 15 the firmware date decides, not the value reported: a board reporting 15 with
    // firmware date 20210630 is recorded as 7. Other values pass unchanged.
    if (support == 7 || support == 15) support = fw_date < 20211201 ? 7 : 15;
    info.projector_support_color = static_cast<std::int32_t>(support);
    handle.LMGetUseColor(&use);
    // The same date splits the calibration colour: 7 or 15 becomes 4 before 20211201 and 8 from
    // then on. Open sends this colour to the board.
    if (use == 7 || use == 15) use = fw_date < 20211201 ? 4 : 8;
    info.projector_calibration_color = static_cast<std::int32_t>(use);
    handle.GetWorkingDist(&info.workingdist_near_mm, &info.workingdist_far_mm);
    info.support_duet = handle.GetImage08Flag();
    info.support_solo = true;
    int type = 0;
    handle.LMGetProjectorType(&type);
    info.projector_type = type;
    // Depends on the type read just above; for type 0 the flag is not asked for and the mode is
    // off.
    info.extended_capture_modes = type != 0 ? handle.GetImage16Flag() : false;
    info.hardware_version = 1;
    ZELK_LOG_INFO("device : {}", info.serial_num);
  }
  return filled;
}

// Works on a copy of the published list, so a new listing cannot change it during the search.
// Serial number and address must both match, and a handle whose port cannot be read is skipped.
// The board is allocated with new and belongs to the caller.
PeltoBrix* PeltoBrixCreate(const BrixInfo& info) {
  for (BRIX::DeviceHandle handle : LastPeltoList()) {
    const BRIX::DeviceAccess access(handle.sid);
    BRIX::DeviceBoardInfo board;
    handle.GetBoardInfo(&board);
    BRIX::DevicePortInfo port;
    if (handle.GetPortInfo(&port) != BrixResult_Success) continue;
    // The listed board's port type chooses the field, not the record's own port_type.
    const std::string wanted = port.port_type == 2 ? info.ip : info.usb_name;
    // Boards without a serial are told apart by their address alone; taking the first one
    // whatever its address could hand the caller another board.
    if (board.serialNum != info.serial_num || AddressText(port) != wanted) continue;
    return new PeltoBrix(handle, info);
  }
  ZELK_LOG_WARN("Device Not Found!");
  return nullptr;
}

// m_brix_info is inherited, and an initialiser list cannot name a base class's member, so it is
// assigned in the body.
PeltoBrix::PeltoBrix(BRIX::DeviceHandle handle, const BrixInfo& info) : m_handle(handle) { m_brix_info = info; }

int PeltoBrix::Open() {
  const BRIX::DeviceAccess access(m_handle.sid);
  int result = m_handle.Open(false);
  if (result != BrixResult_Success) return result;
  std::uint8_t brightness = 0;
  unsigned exposure = 0;
  // Both values are read before either result is checked, so a good exposure is recorded even when
  // the brightness read fails. If both fail, the brightness error is the one returned.
  const int brightness_result = m_handle.LMGetBrightness(&brightness);
  if (brightness_result == BrixResult_Success) m_applied_settings.brightness = brightness;
  const int exposure_result = m_handle.LMGetIlluminationTime(&exposure);
  if (exposure_result == BrixResult_Success) m_applied_settings.exposure_us = static_cast<std::int32_t>(exposure);
  if (brightness_result != BrixResult_Success) return brightness_result;
  if (exposure_result != BrixResult_Success) return exposure_result;
  m_handle.LMSetIlluminationTime(exposure);
  m_handle.LMSetColor(static_cast<unsigned>(m_brix_info.projector_calibration_color));
  int color = 0;
  // The colour is read back so that the record holds what the board reports, while m_brix_settings
  // holds the colour wanted. If 8 was sent and the board reports 4, the next ApplySettings sees
  // the difference and sends 8 again.
  result = m_handle.LMGetColor(&color);
  if (result != BrixResult_Success) return result;
  m_applied_settings.color = color;
  m_brix_settings.color = m_brix_info.projector_calibration_color;

  HighlevelFromUserData(m_handle.GetUserData(), &m_highlevel);
  return BrixResult_Success;
}

bool PeltoBrix::IsOpen() { return m_handle.IsOpen(); }

bool PeltoBrix::IsPortOpen() { return m_handle.IsOpen(); }

int PeltoBrix::Close() {
  const BRIX::DeviceAccess access(m_handle.sid);
  // Closing a board that is not open counts as success, and returning here leaves the user
  // document untouched.
  if (!IsOpen()) {
    ZELK_LOG_WARN("PeltoBrix is not open");
    return BrixResult_Success;
  }
  HighlevelIntoUserData(m_highlevel, m_handle.GetUserData());
  return m_handle.Close();
}

int PeltoBrix::Reserved4() { return BrixResult_Success; }

// Method and address texts are checked before the handle is used, so a refused configuration sends
// nothing to the board.
int PeltoBrix::SetIp(BrixNetworkConfig& config) {
  if (config.method != 1) {
    ZELK_LOG_ERROR("The Device NotSupport Dhcp !");
    return BrixResult_NotSupported;
  }
  if (!IsValidIp(config.ip.c_str()) || !IsValidNetmask(config.netmask.c_str())) {
    ZELK_LOG_ERROR("ip {}, netmask {} is Invalid !", config.ip, config.netmask);
    return BrixResult_BadData;
  }
  return m_handle.NetworkSetConfig(1, config.ip.c_str(), config.netmask.c_str(), config.gateway.c_str());
}

int PeltoBrix::GetCalibrationInfo(std::int32_t camera_index, CalibrationInfo* info) {
  const BRIX::DeviceAccess access(m_handle.sid);
  if (info == nullptr) return BRIX::kResultMissingOutput;
  std::string left_norm, left_535a, right_norm, right_535a;
  // One read brings the texts of both cameras. Index 4 takes the left pair and any other index the
  // right one, the same split as in SetCalibrationInfo.
  const int result = m_handle.SDCardGetCalibrationData(&left_norm, &left_535a, &right_norm, &right_535a);
  info->camera_index = camera_index;
  info->param_norm = camera_index == 4 ? left_norm : right_norm;
  info->param_535a = camera_index == 4 ? left_535a : right_535a;
  // Empty texts after a failed read are no calibration; the caller must not take them for one.
  return result;
}

int PeltoBrix::GetTemperature(std::int32_t selector, float* value) {
  if (selector != 0) return BrixResult_NotSupported;
  return m_handle.GetTemperature(value);
}

// The callers have already checked that the board is open and hold its DeviceAccess. Each applied
// value is updated only after its call succeeded, so after a failure the next trigger skips what
// was accepted and resumes with the setting that failed. The function argument only names the
// caller in the log.
int PeltoBrix::ApplySettings(const char* function, bool camera_trigger) {
  const BrixSettings& s = m_brix_settings;
  if (s.patterns_num > PATTERNS_NUM_MAX) {
    LogRecord(spdlog::level::err, function, fmt::format("m_brix_settings.patterns_num {} is error", s.patterns_num));
    return kResultOutOfRange;
  }
  if (s.color != m_applied_settings.color) {
    const int result = m_handle.LMSetColor(static_cast<unsigned>(s.color));
    if (result != BrixResult_Success) return result;
    m_applied_settings.color = s.color;
  }
  if (s.brightness != m_applied_settings.brightness) {
    // The board takes one byte: a brightness outside 1 to 240 would arrive as another value.
    if (s.brightness < 1 || s.brightness > 240) {
      LogRecord(spdlog::level::err, function, fmt::format("m_brix_settings.brightness {} is error", s.brightness));
      return kResultOutOfRange;
    }
    const int result = m_handle.LMSetBrightness(static_cast<unsigned>(s.brightness));
    if (result != BrixResult_Success) return result;
    m_applied_settings.brightness = s.brightness;
  }
  if (s.exposure_us != m_applied_settings.exposure_us) {
    // Without cameras the colour is passed as 0, which selects the lower bound of 3000. With
    // colour 8, a new exposure of 8000 is accepted by TriggerProjector and refused by
    // TriggerCameraAndProjector.
    const bool fits = camera_trigger ? ExposureFits(s.exposure_us, s.color) : ExposureFits(s.exposure_us, 0);
    if (!fits) {
      LogRecord(spdlog::level::err, function, fmt::format("m_brix_settings.exposure_us {} is error", s.exposure_us));
      return kResultOutOfRange;
    }
    unsigned sent = 0;
    const int result = m_handle.LMSetIlluminationTime(static_cast<unsigned>(s.exposure_us), &sent);
    if (result != BrixResult_Success) return result;
    // When the board limits the time, the wish and the record stay different. Asking for 50000 and
    // getting 40000 records 40000, so the next trigger sends 50000 and warns again.
    if (sent != static_cast<unsigned>(s.exposure_us)) {
      LogRecord(spdlog::level::warn, function, fmt::format("exposure_us {} limited to {}", s.exposure_us, sent));
    }
    // Recorded as the board has it, so that the record never claims a time the board was not given.
    m_applied_settings.exposure_us = static_cast<std::int32_t>(sent);
  }
  // Not compared with an earlier value, so it is written on each call that gets this far. Only the
  // low 16 bits are sent.
  const int result = m_handle.WriteRegister(0x5700, s.trigger_wait & 0xFFFF);
  return result;
}

// The access spans the settings and the start, so a listing on another thread does not refresh the
// device between them.
int PeltoBrix::TriggerCameraAndProjector() {
  const BRIX::DeviceAccess access(m_handle.sid);
  if (!IsOpen()) return kResultNotOpen;
  const int result = ApplySettings("TriggerCameraAndProjector", true);
  if (result != BrixResult_Success) return result;
  std::vector<std::uint16_t> cameras;
  // The mask's bit values are the camera indices themselves: 6 gives the list 2, 4, and other bits
  // are ignored.
  if (m_brix_settings.cameras & 2) cameras.push_back(2);
  if (m_brix_settings.cameras & 4) cameras.push_back(4);
  return m_handle.ProjectorProjectAndTrigger(m_brix_settings.rounds & 0xFFFF, cameras, PatternList(m_brix_settings));
}

// Same sequence as the camera trigger, but without a camera list and with the exposure bound that
// ignores colour.
int PeltoBrix::TriggerProjector() {
  const BRIX::DeviceAccess access(m_handle.sid);
  if (!IsOpen()) return kResultNotOpen;
  const int result = ApplySettings("TriggerProjector", false);
  if (result != BrixResult_Success) return result;
  return m_handle.ProjectorProject(m_brix_settings.rounds & 0xFFFF, PatternList(m_brix_settings));
}

int PeltoBrix::StopTrigger() {
  if (!IsOpen()) return kResultNotOpen;
  return m_handle.ProjectorStopProject();
}

int PeltoBrix::GetTriggerStatus(std::int32_t* status) {
  if (!IsOpen()) return kResultNotOpen;
  if (status == nullptr) return BRIX::kResultMissingOutput;
  int state = 0;
  const int result = m_handle.ProjectorGetStatus(&state);
  if (result != BrixResult_Success) {
    *status = 0;
    return result;
  }
  // The board's states 3 and 4 are exchanged for the caller, and unknown states become 0. A failed
  // read also sets 0, so only the returned result tells the two apart.
  switch (state) {
    case 1: *status = 1; break;
    case 2: *status = 2; break;
    case 3: *status = 4; break;
    case 4: *status = 3; break;
    default: *status = 0; break;
  }
  return BrixResult_Success;
}

// Null data is accepted only with size 0, which sends an empty file. Whatever error the handle
// reports, the caller sees BrixResult_Failure.
int PeltoBrix::WriteFile(const char* path, const std::uint8_t* data, std::int32_t size, float* progress) {
  if (path == nullptr || (data == nullptr && size > 0) || size < 0) return BrixResult_Failure;
  const std::vector<std::uint8_t> bytes(data, data + size);
  return m_handle.SetUserFile(path, bytes, progress) == BrixResult_Success ? BrixResult_Success : BrixResult_Failure;
}

int PeltoBrix::Reserved13() { return BrixResult_Success; }

int PeltoBrix::UpdateFirmware(const std::uint8_t*, std::int32_t, float*) { return BrixResult_NotSupported; }

int PeltoBrix::UpdateEncryptFirmware(const std::uint8_t*, std::int32_t, std::string*, std::vector<float>*) {
  return BrixResult_NotSupported;
}

// The device document carries the calibration texts beside the record's fields, so they are read
// from the board first and written back with it.
int PeltoBrix::SetBrixInfo(const BrixInfo& info) {
  const BRIX::DeviceAccess access(m_handle.sid);
  std::string left_norm, left_535a, right_norm, right_535a;
  m_handle.SDCardGetCalibrationData(&left_norm, &left_535a, &right_norm, &right_535a);
  // Braced pairs that start with a string become JSON objects; an element of another shape would
  // turn its list into an array. The nickname is written empty and the model as 2 whatever the
  // record says.
  const nlohmann::json document = {{"Board",
                                    {{"serialNum", info.serial_num},
                                     {"productID", info.product_id},
                                     {"nickname", ""},
                                     {"manufacDate", info.manufac_date},
                                     {"model", 2},
                                     {"wokingdist_near", info.workingdist_near_mm},
                                     {"wokingdist_far", info.workingdist_far_mm}}},
                                   {"LM",
                                    {{"UseColor", info.projector_calibration_color},
                                     {"SupportColor", info.projector_support_color},
                                     {"int_projector_type", info.projector_type}}},
                                   {"CameraInfo_Left",
                                    {{"sn", info.cameras[0].serial_number},
                                     {"cameraType", info.cameras[0].manufacturer},
                                     {"cameraIndex", 4},
                                     {"cameraParam31415926Norm", left_norm},
                                     {"cameraParam31415926535A", left_535a}}},
                                   {"CameraInfo_Right",
                                    {{"sn", info.cameras[1].serial_number},
                                     {"cameraType", info.cameras[1].manufacturer},
                                     {"cameraIndex", 2},
                                     {"cameraParam31415926Norm", right_norm},
                                     {"cameraParam31415926535A", right_535a}}},
                                   {"cameraNum", 2}};
  if (!IsOpen()) {
    ZELK_LOG_ERROR("peltodev is not Open!");
    return BrixResult_Failure;
  }
  if (m_handle.SDCardWriteDeviceData(document) != BrixResult_Success) {
    ZELK_LOG_ERROR("SDCard ERROR");
    return BrixResult_IoError;
  }
  ZELK_LOG_INFO("Success WriteFactorySetting");
  return BrixResult_Success;
}

// The update takes all four texts at once, so the current ones are read, one camera's pair is
// replaced, and the other pair goes back as read.
int PeltoBrix::SetCalibrationInfo(const CalibrationInfo& info) {
  const BRIX::DeviceAccess access(m_handle.sid);
  std::string left_norm, left_535a, right_norm, right_535a;
  m_handle.SDCardGetCalibrationData(&left_norm, &left_535a, &right_norm, &right_535a);
  if (info.camera_index == 4) {
    left_norm = info.param_norm;
    left_535a = info.param_535a;
  } else {
    right_norm = info.param_norm;
    right_535a = info.param_535a;
  }
  return m_handle.SDCardUpdateCalibrationData(left_norm, left_535a, right_norm, right_535a);
}

int PeltoBrix::SetLaserDelay(const std::vector<std::int32_t>&) { return BrixResult_NotSupported; }

int PeltoBrix::GetLaserDelay(std::vector<std::int32_t>*) { return BrixResult_NotSupported; }

}  // namespace Zelk
