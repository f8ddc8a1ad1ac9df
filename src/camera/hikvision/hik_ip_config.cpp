/*
 * Lists the addressing of GigE cameras and gives one camera a fixed address, both through the
 * camera SDK. Each of the two public functions runs its own enumeration and works on the records
 * that returns; the listing also passes them to the device registry. Addresses travel as
 * host-order numbers inside the SDK records and as dotted text at the interface, so the small
 * converters here sit on both paths. Setting an address needs a device handle, and the order of
 * its steps depends on whether the camera can be reached beforehand.
 */
#include "camera/hikvision/hik_ip_config.h"

#include <MvCameraControl.h>
#include <arpa/inet.h>

#include <cstring>
#include <string_view>

#include "camera/hikvision/hik_device_registry.h"
#include "foundation/log.h"

namespace Zelk {
namespace {

// Bits of a GigE camera's current addressing modes.
constexpr unsigned int kStaticBit = 1u << 0;
constexpr unsigned int kDhcpBit = 1u << 1;

// The field may be filled to its last byte without a NUL, so the scan is bounded by N. The result
// is a view into the record, not a copy, and must not be used after the record is gone.
template <std::size_t N>
std::string_view TextOf(const unsigned char (&field)[N]) {
  const auto* begin = reinterpret_cast<const char*>(field);
  return std::string_view(begin, strnlen(begin, N));
}

// An address held with its first dotted field in the high byte, written dotted.
std::string Dotted(unsigned int address) {
  // Shifts bind tighter than the mask, so each term is one byte: 0xC0A80164 gives 192.168.1.100.
  return std::to_string(address >> 24 & 0xFF) + "." + std::to_string(address >> 16 & 0xFF) + "." +
         std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF);
}

// A dotted address as such a number; 0 for a text that is no address.
unsigned int AddressNumber(const std::string& text) {
  in_addr parsed{};
  return inet_pton(AF_INET, text.c_str(), &parsed) == 1 ? ntohl(parsed.s_addr) : 0;
}

bool IsHikvisionMaker(std::string_view maker) { return maker == "Hikvision" || maker == "Hikrobot" || maker == "GEV"; }

// The static bit is tested first and wins when both are set: 3 gives 1, 2 gives 0, and a value
// with neither bit, such as 4, gives 2.
int ModeOf(unsigned int current) {
  if ((current & kStaticBit) != 0) return 1;
  if ((current & kDhcpBit) != 0) return 0;
  return 2;
}

// Whether the camera can be opened: 1 yes, 2 occupied or access denied, 4 network error, 0 another
// failure. A camera that is not plainly accessible is tried with an open that is closed again at once.
int Reachability(MV_CC_DEVICE_INFO* info) {
  if (MV_CC_IsDeviceAccessible(info, MV_ACCESS_Exclusive)) return 1;
  void* handle = nullptr;
  // A handle that cannot be created is reported as 2 as well, before any open is tried.
  if (MV_CC_CreateHandle(&handle, info) != MV_OK) return 2;
  int status = 0;
  const int opened = MV_CC_OpenDevice(handle, MV_ACCESS_Exclusive, 0);
  if (opened == MV_OK) {
    MV_CC_CloseDevice(handle);
    // The probe must give its exclusive access back, or the camera would stay occupied for the
    // next one to open it.
    status = 1;
  } else if (static_cast<unsigned int>(opened) == MV_E_ACCESS_DENIED) {
    // The SDK's error constants are unsigned with the top bit set, while the call returns a signed
    // int, hence the casts in these comparisons.
    status = 2;
  } else if (static_cast<unsigned int>(opened) == MV_E_NETER) {
    status = 4;
  }
  MV_CC_DestroyHandle(handle);
  return status;
}

// A handle that is destroyed with its scope.
class ScopedHandle {
 public:
  ScopedHandle() = default;
  ~ScopedHandle() { Reset(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  // Releases the handle held so far, which would leak if it were simply overwritten.
  int Create(const MV_CC_DEVICE_INFO* info) {
    Reset();
    return MV_CC_CreateHandle(&m_handle, info);
  }
  void Reset() {
    if (m_handle != nullptr) MV_CC_DestroyHandle(m_handle);
    // Clearing the pointer makes a second Reset harmless, including the destructor's after an
    // explicit one.
    m_handle = nullptr;
  }
  void* get() const { return m_handle; }

 private:
  void* m_handle = nullptr;
};

}  // namespace

int ListIpConfigHik(std::vector<CameraIpConfigEntry>* entries) {
  // Cleared before anything can fail, so a caller that gets 412 holds an empty list, not an old
  // one.
  entries->clear();
  MV_CC_DEVICE_INFO_LIST list{};
  const int status = MV_CC_EnumDevices(MV_GIGE_DEVICE | MV_USB_DEVICE, &list);
  if (status != MV_OK) {
    ZELK_LOG_ERROR("Failed enum Hik GigE devices! ret={}", status);
    return 412;
  }
  // The published list includes the USB cameras that the loop below skips, because opening a USB
  // camera looks it up there too.
  if (list.nDeviceNum > 0) HikDeviceRegistry::Instance().Publish(list);
  for (unsigned int i = 0; i < list.nDeviceNum && i < MV_MAX_DEVICE_NUM; ++i) {
    MV_CC_DEVICE_INFO* info = list.pDeviceInfo[i];
    // SpecialInfo is a union: its GigE part has meaning only once the layer type is known to be
    // GigE.
    if (info == nullptr || info->nTLayerType != MV_GIGE_DEVICE) continue;
    const MV_GIGE_DEVICE_INFO& gige = info->SpecialInfo.stGigEInfo;
    if (!IsHikvisionMaker(TextOf(gige.chManufacturerName))) continue;
    CameraIpConfigEntry entry;
    entry.manufacturer = 2;
    entry.serial = std::string(TextOf(gige.chSerialNumber));
    entry.ip = Dotted(gige.nCurrentIp);
    entry.netmask = Dotted(gige.nCurrentSubNetMask);
    entry.gateway = Dotted(gige.nDefultGateWay);
    entry.mode = ModeOf(gige.nIpCfgCurrent);
    const bool other_subnet = ((gige.nCurrentIp ^ gige.nNetExport) & gige.nCurrentSubNetMask) != 0;
    // On another subnet the answer is 3 at once, without trying to open the camera.
    entry.status = other_subnet ? 3 : Reachability(info);
    entries->push_back(std::move(entry));
  }
  return 0;
}

int SetIpConfigHik(const std::string& serial, const CameraIpConfig& config) {
  MV_CC_DEVICE_INFO_LIST list{};
  const int listed = MV_CC_EnumDevices(MV_GIGE_DEVICE, &list);
  if (listed != MV_OK) {
    ZELK_LOG_ERROR("Failed enum GigE Hik device! ret={}", listed);
    return 412;
  }
  if (list.nDeviceNum == 0) {
    ZELK_LOG_DEBUG("Found no device!");
    return 214;
  }
  MV_CC_DEVICE_INFO* info = nullptr;
  // The search ends at the first match, and the second bound keeps the index inside the SDK's
  // fixed pointer array.
  for (unsigned int i = 0; i < list.nDeviceNum && i < MV_MAX_DEVICE_NUM && info == nullptr; ++i) {
    MV_CC_DEVICE_INFO* candidate = list.pDeviceInfo[i];
    if (candidate != nullptr && candidate->nTLayerType == MV_GIGE_DEVICE &&
        TextOf(candidate->SpecialInfo.stGigEInfo.chSerialNumber) == serial) {
      info = candidate;
    }
  }
  if (info == nullptr) {
    ZELK_LOG_DEBUG("Not valid of {} device", serial);
    return 214;
  }
  ScopedHandle handle;
  int status = handle.Create(info);
  if (status != MV_OK) {
    ZELK_LOG_ERROR("Failed create handle! ret={}", status);
    return 407;
  }
  const unsigned int ip = AddressNumber(config.ip);
  const unsigned int netmask = AddressNumber(config.netmask);
  const unsigned int gateway = AddressNumber(config.gateway);
  MV_GIGE_DEVICE_INFO& gige = info->SpecialInfo.stGigEInfo;
  // Taken from the enumeration, before any change, and used on both paths below to skip a mode
  // change that is not needed.
  const bool already_static = (gige.nIpCfgCurrent & kStaticBit) != 0;
  if (MV_CC_IsDeviceAccessible(info, MV_ACCESS_Exclusive)) {
    ZELK_LOG_DEBUG("Hik camera is reachable!");
    // Being static already skips only the mode change; the address is still forced below.
    if (already_static) {
      ZELK_LOG_INFO("Hik camera is aready static!");
    } else if ((status = MV_GIGE_SetIpConfig(handle.get(), MV_IP_CFG_STATIC)) != MV_OK) {
      ZELK_LOG_ERROR("Failed Set Ip Config as Static! ret={}", status);
      return 408;
    } else {
      ZELK_LOG_DEBUG("Success Set Ip Config as Static!");
    }
    if ((status = MV_GIGE_ForceIpEx(handle.get(), ip, netmask, gateway)) != MV_OK) {
      ZELK_LOG_ERROR("Failed Force Ip Ex! ret={}", status);
      return 408;
    }
    ZELK_LOG_DEBUG("Success Force Ip Ex!");
    return 0;
  }
  // A camera out of reach takes its new address first; then it is reachable for the mode change.
  ZELK_LOG_DEBUG("Hik camera is not-reachable!");
  if ((status = MV_GIGE_ForceIpEx(handle.get(), ip, netmask, gateway)) != MV_OK) {
    ZELK_LOG_ERROR("Failed Force Ip Ex! ret={}", status);
    return 408;
  }
  ZELK_LOG_DEBUG("Success Force Ip Ex!");
  // The old handle was made from the record with the former address. It is released, the new
  // addresses are written into the record that info points to, and the second handle is created
  // from that, so the mode change goes to the camera's new address.
  handle.Reset();
  gige.nCurrentIp = ip;
  gige.nCurrentSubNetMask = netmask;
  gige.nDefultGateWay = gateway;
  if ((status = handle.Create(info)) != MV_OK) {
    ZELK_LOG_ERROR("Failed again Create handle! ret={}", status);
    return 407;
  }
  ZELK_LOG_DEBUG("Success Create handle again!");
  if (already_static) {
    ZELK_LOG_INFO("Hik camera is aready static!");
  } else if ((status = MV_GIGE_SetIpConfig(handle.get(), MV_IP_CFG_STATIC)) != MV_OK) {
    ZELK_LOG_ERROR("Failed Set Ip as static! ret={}", status);
    return 408;
  } else {
    ZELK_LOG_DEBUG("Success Set Ip as static!");
  }
  return 0;
}

}  // namespace Zelk
