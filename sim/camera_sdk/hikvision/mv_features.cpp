// Features by name, the shortcuts to single features and camera user memory.

#include <MvCameraControl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hb_codec.h"
#include "mv_device.h"
#include "mv_status.h"

namespace Zelk::Sim::Hik {
namespace {

// A balance ratio of 1024 is a gain of 1.
constexpr double kBalanceUnit = 1024.0;

// Features a camera does not let change while it sends frames: they change the frame's layout.
bool LockedWhileGrabbing(const std::string& name) {
  // Names are compared exactly. A feature not listed here goes straight to the camera even during
  // grabbing, and the camera's own answer decides.
  return name == "Width" || name == "Height" || name == "PixelFormat" || name == "ImageCompressionMode";
}

// Clamps before the cast, because converting a double outside the target's range is undefined: -5
// becomes 0 and 5e9 becomes 4294967295. The cast drops any fraction, so a caller that needs
// rounding does it first.
unsigned int ToUnsigned(double value) { return static_cast<unsigned int>(std::clamp(value, 0.0, 4294967295.0)); }

// Runs `access` on an open device.
template <typename Access>
int WithDevice(void* handle, Access access) {
  // This local share keeps the device alive until `access` returns, so the reference handed over
  // stays valid for the whole call.
  std::shared_ptr<MvDevice> device;
  const int usable = UsableDevice(handle, &device);
  return usable != MV_OK ? usable : access(*device);
}

// The same for an access by feature name; a null name or output is refused.
template <typename Access>
int WithCamera(void* handle, const void* key, const void* out, Access access) {
  // Tested before the handle is looked up, so a null name on a bad handle reports MV_E_PARAMETER
  // and not a handle error.
  if (key == nullptr || out == nullptr) return static_cast<int>(MV_E_PARAMETER);
  return WithDevice(handle, access);
}

// The common path of the setters by name. A write has no output to test, so the key is passed
// twice to satisfy WithCamera's null checks.
template <typename Access>
int Writing(void* handle, const char* key, Access access) {
  return WithCamera(handle, key, key, [&](MvDevice& device) {
    // Decided from the handle's own flag before the camera is asked. Writing "Width" during
    // grabbing gives MV_E_NOT_IMPLEMENTED, the same code ToMvStatus gives for a feature that is
    // not writable.
    if (device.grabbing && LockedWhileGrabbing(key)) return static_cast<int>(MV_E_NOT_IMPLEMENTED);
    return ToMvStatus(access(*device.camera));
  });
}

// The USB link's speed as "USBSpeedMode" numbers it (4 USB 2, 8 USB 3), unless the rig gives the
// camera the feature itself.
int UsbSpeed(MvDevice& device, MVCC_ENUMVALUE* value) {
  // Refused before `*value` is touched, so a caller on another transport keeps its struct
  // unchanged.
  if (device.layer != MV_USB_DEVICE) return static_cast<int>(MV_E_NOT_SUPPORTED);
  *value = MVCC_ENUMVALUE{};
  // Every link other than Usb2 is reported as 8.
  value->nCurValue = device.camera->Link() == UsbLink::Usb2 ? 4 : 8;
  value->nSupportedNum = 2;
  value->nSupportValue[0] = 4;
  value->nSupportValue[1] = 8;
  return MV_OK;
}

// The position is the channel number that SetBalance and GetBalance take: 0 red, 1 green, 2 blue.
// Neither of them checks the index.
const char* const kBalanceChannels[3] = {"Red", "Green", "Blue"};

// Writes one colour's gain in two steps, since the camera has a single "BalanceRatio" that applies
// to the selected channel. A ratio of 1536 is written as 1536 / 1024 = 1.5.
int SetBalance(void* handle, int channel, unsigned int ratio) {
  return WithDevice(handle, [&](MvDevice& device) {
    const SimStatus selected = device.camera->SetEnumEntry("BalanceRatioSelector", kBalanceChannels[channel]);
    // Without this return the gain would land on whichever channel was selected before.
    if (selected != SimStatus::Ok) return ToMvStatus(selected);
    return ToMvStatus(device.camera->SetFloat("BalanceRatio", ratio / kBalanceUnit));
  });
}

// Reading a channel also moves the camera's selector and leaves it there, so a later access to
// "BalanceRatio" by name concerns this channel.
int GetBalance(void* handle, int channel, MVCC_INTVALUE* value) {
  if (value == nullptr) return static_cast<int>(MV_E_PARAMETER);
  return WithDevice(handle, [&](MvDevice& device) {
    SimCamera& camera = *device.camera;
    double current = 0.0;
    FloatRange range;
    // The first failure skips the calls after it and becomes the result, with the caller's struct
    // still untouched.
    SimStatus status = camera.SetEnumEntry("BalanceRatioSelector", kBalanceChannels[channel]);
    if (status == SimStatus::Ok) status = camera.GetFloat("BalanceRatio", &current);
    if (status == SimStatus::Ok) status = camera.GetFloatRange("BalanceRatio", &range);
    if (status != SimStatus::Ok) return ToMvStatus(status);
    *value = MVCC_INTVALUE{};
    // Rounding to the nearest unit lets a written ratio read back unchanged even if the stored
    // gain is a hair off: 1500 is 1.46484375, which gives 1500 again.
    value->nCurValue = ToUnsigned(std::round(current * kBalanceUnit));
    // The maximum is rounded down and the minimum up, so both reported limits lie inside the
    // camera's range. A maximum gain of 3.9999 is 4095.9 units and is reported as 4095; a minimum
    // of 0.1 is 102.4 units and is reported as 103.
    value->nMax = ToUnsigned(std::floor(range.max * kBalanceUnit));
    value->nMin = ToUnsigned(std::ceil(range.min * kBalanceUnit));
    value->nInc = 1;
    return MV_OK;
  });
}

}  // namespace
}  // namespace Zelk::Sim::Hik

using namespace Zelk::Sim;
using namespace Zelk::Sim::Hik;

extern "C" {

// Collects the value and its range in locals first and fills the caller's struct only when both
// reads succeed.
int MV_CC_GetIntValue(void* handle, const char* strKey, MVCC_INTVALUE* pstIntValue) {
  return WithCamera(handle, strKey, pstIntValue, [&](MvDevice& device) {
    int64_t current = 0;
    IntRange range;
    SimStatus status = device.camera->GetInt(strKey, &current);
    if (status == SimStatus::Ok) status = device.camera->GetIntRange(strKey, &range);
    if (status != SimStatus::Ok) return ToMvStatus(status);
    // A compressed frame of a scene with little repetition is longer than its pixels: the payload
    // announced while HB is on leaves room for the longest one.
    if (std::strcmp(strKey, "PayloadSize") == 0 && SendsHb(device)) {
      current = static_cast<int64_t>(HbLargestSize(static_cast<std::size_t>(current)));
      // The upper limit is raised along with the value, otherwise nCurValue could stand above
      // nMax.
      range.max = std::max(range.max, current);
    }
    *pstIntValue = MVCC_INTVALUE{};
    // The camera counts in 64 bits and the struct in 32. Values saturate instead of wrapping, so a
    // negative minimum shows as 0.
    pstIntValue->nCurValue = ToUnsigned(static_cast<double>(current));
    pstIntValue->nMax = ToUnsigned(static_cast<double>(range.max));
    pstIntValue->nMin = ToUnsigned(static_cast<double>(range.min));
    pstIntValue->nInc = ToUnsigned(static_cast<double>(range.increment));
    return MV_OK;
  });
}

// Range and increment are not tested here; the camera's status carries that verdict back through
// Writing.
int MV_CC_SetIntValue(void* handle, const char* strKey, unsigned int nValue) {
  return Writing(handle, strKey, [&](SimCamera& camera) { return camera.SetInt(strKey, nValue); });
}

int MV_CC_GetFloatValue(void* handle, const char* strKey, MVCC_FLOATVALUE* pstFloatValue) {
  return WithCamera(handle, strKey, pstFloatValue, [&](MvDevice& device) {
    double current = 0.0;
    FloatRange range;
    SimStatus status = device.camera->GetFloat(strKey, &current);
    if (status == SimStatus::Ok) status = device.camera->GetFloatRange(strKey, &range);
    if (status != SimStatus::Ok) return ToMvStatus(status);
    *pstFloatValue = MVCC_FLOATVALUE{};
    // Narrowing to float keeps about seven significant digits, so a reported limit can differ
    // slightly from the camera's double.
    pstFloatValue->fCurValue = static_cast<float>(current);
    pstFloatValue->fMax = static_cast<float>(range.max);
    pstFloatValue->fMin = static_cast<float>(range.min);
    return MV_OK;
  });
}

// The camera receives the float nearest to what the caller wrote, for example 0.1 as about
// 0.1000000015.
int MV_CC_SetFloatValue(void* handle, const char* strKey, float fValue) {
  return Writing(handle, strKey, [&](SimCamera& camera) { return camera.SetFloat(strKey, fValue); });
}

int MV_CC_GetEnumValue(void* handle, const char* strKey, MVCC_ENUMVALUE* pstEnumValue) {
  return WithCamera(handle, strKey, pstEnumValue, [&](MvDevice& device) {
    // A feature that the rig defines wins; the link's speed answers only when the camera has none
    // of that name.
    if (std::strcmp(strKey, "USBSpeedMode") == 0 && !device.camera->HasFeature(strKey)) {
      return UsbSpeed(device, pstEnumValue);
    }
    std::string entry;
    int64_t number = 0;
    std::vector<std::pair<std::string, int64_t>> entries;
    // The entry's text is fetched only because GetEnum delivers both; this struct carries numbers
    // alone.
    SimStatus status = device.camera->GetEnum(strKey, &entry, &number);
    if (status == SimStatus::Ok) status = device.camera->GetEnumEntries(strKey, &entries);
    if (status != SimStatus::Ok) return ToMvStatus(status);
    *pstEnumValue = MVCC_ENUMVALUE{};
    pstEnumValue->nCurValue = static_cast<unsigned int>(number);
    for (const auto& e : entries) {
      // Stops at the capacity of nSupportValue, so a longer list is cut and not written past the
      // array.
      if (pstEnumValue->nSupportedNum == MV_MAX_SYMBOLIC_NUM) break;
      // nSupportedNum serves as count and next index at once, which relies on the struct having
      // been zeroed above.
      pstEnumValue->nSupportValue[pstEnumValue->nSupportedNum++] = static_cast<unsigned int>(e.second);
    }
    return MV_OK;
  });
}

int MV_CC_SetEnumValue(void* handle, const char* strKey, unsigned int nValue) {
  return Writing(handle, strKey, [&](SimCamera& camera) { return camera.SetEnumNumber(strKey, nValue); });
}

int MV_CC_SetEnumValueByString(void* handle, const char* strKey, const char* sValue) {
  // Writing checks only the feature's name, so a null entry has to be turned away here before it
  // reaches the camera.
  if (sValue == nullptr) return static_cast<int>(MV_E_PARAMETER);
  return Writing(handle, strKey, [&](SimCamera& camera) { return camera.SetEnumEntry(strKey, sValue); });
}

// The camera writes directly into the caller's bool, with no local in between, so what it holds
// after a failure is up to GetBool.
int MV_CC_GetBoolValue(void* handle, const char* strKey, bool* pBoolValue) {
  return WithCamera(handle, strKey, pBoolValue,
                    [&](MvDevice& device) { return ToMvStatus(device.camera->GetBool(strKey, pBoolValue)); });
}

int MV_CC_SetBoolValue(void* handle, const char* strKey, bool bValue) {
  return Writing(handle, strKey, [&](SimCamera& camera) { return camera.SetBool(strKey, bValue); });
}

// A command carries no value but takes the same route as a write, for the null check on its name
// and the translated status.
int MV_CC_SetCommandValue(void* handle, const char* strKey) {
  return Writing(handle, strKey, [&](SimCamera& camera) { return camera.Execute(strKey); });
}

// The output is untyped: the node's enType says what pstFeature points to, and the caller must
// supply an MV_XML_FEATURE_Enumeration for an enumeration node.
int MV_XML_GetNodeFeature(void* handle, MV_XML_NODE_FEATURE* pstNode, void* pstFeature) {
  return WithCamera(handle, pstNode, pstFeature, [&](MvDevice& device) {
    // Has to come before the cast below, since another node type would mean a struct of another
    // shape.
    if (pstNode->enType != IFT_IEnumeration) return static_cast<int>(MV_E_NOT_SUPPORTED);
    // The length is bounded by the array, so a name that fills strName without a terminating zero
    // is still read within it.
    const std::string name(pstNode->strName, strnlen(pstNode->strName, sizeof(pstNode->strName)));
    std::string entry;
    int64_t number = 0;
    std::vector<std::pair<std::string, int64_t>> entries;
    SimStatus status = device.camera->GetEnum(name, &entry, &number);
    if (status == SimStatus::Ok) status = device.camera->GetEnumEntries(name, &entries);
    if (status != SimStatus::Ok) return ToMvStatus(status);
    auto* feature = static_cast<MV_XML_FEATURE_Enumeration*>(pstFeature);
    // Zeroing sets nSymbolicNum to 0, which the loop below uses as its starting index.
    std::memset(feature, 0, sizeof(*feature));
    // snprintf cuts a name that is too long and still terminates it.
    std::snprintf(feature->strName, sizeof(feature->strName), "%s", name.c_str());
    std::snprintf(feature->strCurrentSymbolic, sizeof(feature->strCurrentSymbolic), "%s", entry.c_str());
    feature->nValue = number;
    for (const auto& e : entries) {
      if (feature->nSymbolicNum == MV_MAX_SYMBOLIC_NUM) break;
      // Only the entries' names are listed. MV_CC_GetEnumValue walks the same camera list under
      // the same cap and gives their numbers.
      std::snprintf(feature->strSymbolic[feature->nSymbolicNum++], MV_MAX_SYMBOLIC_LEN, "%s", e.first.c_str());
    }
    return MV_OK;
  });
}

// Goes through the setter by name and so inherits its lock: the format cannot be changed while
// grabbing.
int MV_CC_SetPixelFormat(void* handle, unsigned int nValue) {
  return MV_CC_SetEnumValue(handle, "PixelFormat", nValue);
}

// "ExposureAuto" is not among the locked names, so this layer lets it change during grabbing.
int MV_CC_SetExposureAutoMode(void* handle, unsigned int nValue) {
  return MV_CC_SetEnumValue(handle, "ExposureAuto", nValue);
}

int MV_CC_SetBalanceWhiteAuto(void* handle, unsigned int nValue) {
  return MV_CC_SetEnumValue(handle, "BalanceWhiteAuto", nValue);
}

// The three setters and three getters differ only in the index into kBalanceChannels.
int MV_CC_SetBalanceRatioRed(void* handle, unsigned int nValue) { return SetBalance(handle, 0, nValue); }
int MV_CC_SetBalanceRatioGreen(void* handle, unsigned int nValue) { return SetBalance(handle, 1, nValue); }
int MV_CC_SetBalanceRatioBlue(void* handle, unsigned int nValue) { return SetBalance(handle, 2, nValue); }
int MV_CC_GetBalanceRatioRed(void* handle, MVCC_INTVALUE* pstValue) { return GetBalance(handle, 0, pstValue); }
int MV_CC_GetBalanceRatioGreen(void* handle, MVCC_INTVALUE* pstValue) { return GetBalance(handle, 1, pstValue); }
int MV_CC_GetBalanceRatioBlue(void* handle, MVCC_INTVALUE* pstValue) { return GetBalance(handle, 2, pstValue); }

int MV_CC_ReadMemory(void* handle, void* pBuffer, int64_t nAddress, int64_t nLength) {
  // Tested while still signed: after the cast below, an address of -1 would become
  // 18446744073709551615. A length of 0 passes and is left to the camera.
  if (nAddress < 0 || nLength < 0) return static_cast<int>(MV_E_PARAMETER);
  if (pBuffer == nullptr) return static_cast<int>(MV_E_PARAMETER);
  return WithDevice(handle, [&](MvDevice& device) {
    return ToMvStatus(
        device.camera->ReadMemory(static_cast<uint64_t>(nAddress), pBuffer, static_cast<size_t>(nLength)));
  });
}

// Memory is reached by address and not by feature name, so the lock on layout features does not
// apply and a write is passed on during grabbing too.
int MV_CC_WriteMemory(void* handle, const void* pBuffer, int64_t nAddress, int64_t nLength) {
  if (nAddress < 0 || nLength < 0) return static_cast<int>(MV_E_PARAMETER);
  if (pBuffer == nullptr) return static_cast<int>(MV_E_PARAMETER);
  return WithDevice(handle, [&](MvDevice& device) {
    return ToMvStatus(
        device.camera->WriteMemory(static_cast<uint64_t>(nAddress), pBuffer, static_cast<size_t>(nLength)));
  });
}

}  // extern "C"
