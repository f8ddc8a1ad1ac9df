/*
 * Turns a board's internal description into the fixed-size public DeviceInfo and parses firmware
 * version texts. DescribeDevice fills the fields and takes the capture modes from CaptureModesOf,
 * which compares versions by means of GetFirmwareRawVersion. Nothing here keeps state, and a
 * firmware text that cannot be parsed only withholds the mode that depends on the version.
 */
#include "api/device_info.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string_view>

#include "foundation/log.h"

namespace Zelk {
namespace {

// N is deduced from the field itself, so at most N - 1 characters are copied and the NUL has room.
template <std::size_t N>
void CopyCut(const std::string& text, char (&field)[N]) {
  const std::size_t length = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

// Compares number by number, not as text: 2.10.0 is at least 2.6.5 because 10 > 6. An unreadable
// version counts as too old.
bool VersionAtLeast(const std::string& firmware, std::array<int, 3> least) {
  int numbers[3] = {};
  if (!GetFirmwareRawVersion(firmware, numbers)) return false;
  return std::array<int, 3>{numbers[0], numbers[1], numbers[2]} >= least;
}

CaptureMode CaptureModesOf(const BrixInfo& info) {
  if (info.projector_type == 4) {
    return static_cast<CaptureMode>(VersionAtLeast(info.fwversion, {1, 1, 0})
                                        ? CaptureMode_Ultra | CaptureMode_AntiInterReflection
                                        : CaptureMode_Ultra);
  }
  if (info.extended_capture_modes) {
    const int modes = CaptureMode_Fast | CaptureMode_Normal;
    return static_cast<CaptureMode>(VersionAtLeast(info.fwversion, {2, 6, 5}) ? modes | CaptureMode_AntiInterReflection
                                                                              : modes);
  }
  return CaptureMode_Normal;
}

}  // namespace

DeviceInfo DescribeDevice(const BrixInfo& info) {
  DeviceInfo out;
  CopyCut(info.product_id, out.name);
  // SystemFindDevice compares the caller's serial number with this text, as cut to the field.
  CopyCut(info.serial_num, out.sn);
  CopyCut(info.manufac_date, out.factroydate);
  CopyCut(info.ip, out.port);
  out.type = static_cast<PortType>(info.port_type);
  int cameras = CameraID_NONE;
  const int listed = std::clamp(info.camera_num, 0, 4);
  for (int c = 0; c < listed; ++c) {
    // An empty serial number marks a camera that is not there, so it adds no flag.
    if (info.cameras[c].serial_number.empty()) continue;
    if (info.cameras[c].index == 4) cameras |= CameraID_Left;
    if (info.cameras[c].index == 2) cameras |= CameraID_Right;
  }
  out.cameraid = static_cast<CameraID>(cameras);
  out.boardmodel = 0;
  out.support_duet = info.support_duet;
  out.support_color = static_cast<ProjectorColor>(info.projector_support_color);
  out.workingdist_near_mm = info.workingdist_near_mm;
  out.workingdist_far_mm = info.workingdist_far_mm;
  CopyCut(info.fwversion, out.firmware_version);
  out.support_capture_mode = CaptureModesOf(info);
  out.support_solo = info.support_solo;
  return out;
}

bool GetFirmwareRawVersion(const std::string& text, int numbers[3]) {
  if (text.empty() || text[0] != 'v') return false;
  std::string_view rest(text);
  rest.remove_prefix(1);
  // Drops the suffix: "v2.6.5_beta" leaves "2.6.5" here. Without a "_" the whole rest stays.
  rest = rest.substr(0, rest.find('_'));
  int parsed[3] = {};
  for (int k = 0; k < 3; ++k) {
    const std::string_view piece = rest.substr(0, rest.find('.'));
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), parsed[k]);
    if (error != std::errc() || end != piece.data() + piece.size() || piece.empty()) {
      ZELK_LOG_WARN("Version format invalid: {}", text);
      return false;
    }
    // No dot follows this piece. That is right for the third number, but "v2.6" gets here with k =
    // 1 and is refused.
    if (piece.size() == rest.size()) {
      if (k < 2) {
        ZELK_LOG_WARN("Version format invalid: {}", text);
        return false;
      }
      break;
    }
    rest.remove_prefix(piece.size() + 1);
  }
  // Copied only after all three numbers are read, so a failure leaves the caller's array as it
  // was.
  std::copy(parsed, parsed + 3, numbers);
  return true;
}

}  // namespace Zelk
