/*
 * Starts the library and reports the connected Daheng cameras. GXInitLib must succeed first, since
 * the list calls check the flag it sets. GXUpdateDeviceList then takes a snapshot of the cameras,
 * and GXGetAllDeviceBaseInfo copies out that snapshot, so a camera connected in between appears
 * only after the next update. A mutex guards the snapshot between threads.
 */
#include "gx_library.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "GxIAPI.h"
#include "gx_features.h"
#include "gx_last_error.h"
#include "sim/camera_sdk/common/camera_system.h"

namespace Zelk::Sim::Daheng {
namespace {

// The same number registers the vendor features and selects the cameras to list, so both must keep
// using it.
constexpr int kDaheng = 3;

// Atomic because any thread may read it without a lock.
std::atomic<bool> g_initialised{false};

// The list the last update found, which GXGetAllDeviceBaseInfo reports.
std::mutex g_list_mutex;
// Replaced as a whole and read only while g_list_mutex is held.
std::vector<GX_DEVICE_BASE_INFO> g_list;

// strncpy leaves out the terminator when the text fills the space, so the last byte is set by
// hand: a field of 32 bytes keeps at most 31 characters. room must be at least 1, or room - 1
// wraps around.
void CopyText(char* to, size_t room, const std::string& text) {
  std::strncpy(to, text.c_str(), room - 1);
  to[room - 1] = '\0';
}

// The record starts zeroed, which leaves szUserID and reserved empty. The serial number also
// serves as the device ID, and model "M1" with serial "S7" is displayed as "M1(S7)". Any port type
// other than 2 is reported as USB3.
GX_DEVICE_BASE_INFO RecordOf(const SimCamera& camera) {
  GX_DEVICE_BASE_INFO record{};
  CopyText(record.szVendorName, sizeof(record.szVendorName), camera.VendorName());
  CopyText(record.szModelName, sizeof(record.szModelName), camera.ModelName());
  CopyText(record.szSN, sizeof(record.szSN), camera.Serial());
  CopyText(record.szDisplayName, sizeof(record.szDisplayName), camera.ModelName() + "(" + camera.Serial() + ")");
  CopyText(record.szDeviceID, sizeof(record.szDeviceID), camera.Serial());
  record.accessStatus = camera.IsAccessible() ? GX_ACCESS_STATUS_READWRITE : GX_ACCESS_STATUS_NOACCESS;
  record.deviceClass = camera.PortType() == 2 ? GX_DEVICE_CLASS_GEV : GX_DEVICE_CLASS_U3V;
  return record;
}

}  // namespace

bool Initialised() { return g_initialised; }

}  // namespace Zelk::Sim::Daheng

using namespace Zelk::Sim;
using namespace Zelk::Sim::Daheng;

// May be called again: the features are registered once, and a failed load leaves the flag as it
// was, so a later call can try again.
GX_STATUS GXInitLib() {
  // Daheng's own features join every Daheng camera, those of a rig loaded later too; then the rig,
  // which stands for the cameras plugged in, is loaded once. A rig that cannot be read is a library
  // that cannot start.
  CameraSystem& system = CameraSystem::Instance();
  static std::once_flag features_defined;
  std::call_once(features_defined, [&] { system.SetVendorFeatures(kDaheng, DahengVendorFeatures()); });
  if (system.EnsureLoaded() != SimStatus::Ok) {
    return Fail(GX_STATUS_NOT_FOUND_TL, "GXInitLib: the camera rig cannot be read: " + system.LastError());
  }
  g_initialised = true;
  return GX_STATUS_SUCCESS;
}

GX_STATUS GXUpdateDeviceList(uint32_t* punNumDevices, uint32_t) {
  if (!Initialised()) return Fail(GX_STATUS_NOT_INIT_API, "GXUpdateDeviceList: the library is not initialised");
  if (punNumDevices == nullptr) return Fail(GX_STATUS_INVALID_PARAMETER, "GXUpdateDeviceList: no count given");
  // Built before the lock is taken, so readers of the old list wait only for the exchange. The
  // count is read under the same lock and therefore matches the list just stored.
  std::vector<GX_DEVICE_BASE_INFO> list;
  for (const auto& camera : CameraSystem::Instance().Cameras(kDaheng)) {
    if (camera->IsConnected()) list.push_back(RecordOf(*camera));
  }
  std::lock_guard<std::mutex> lock(g_list_mutex);
  g_list = std::move(list);
  *punNumDevices = static_cast<uint32_t>(g_list.size());
  return GX_STATUS_SUCCESS;
}

GX_STATUS GXGetAllDeviceBaseInfo(GX_DEVICE_BASE_INFO* pDeviceInfo, size_t* pBufferSize) {
  if (!Initialised()) return Fail(GX_STATUS_NOT_INIT_API, "GXGetAllDeviceBaseInfo: the library is not initialised");
  if (pDeviceInfo == nullptr || pBufferSize == nullptr) {
    return Fail(GX_STATUS_INVALID_PARAMETER, "GXGetAllDeviceBaseInfo: no buffer given");
  }
  std::lock_guard<std::mutex> lock(g_list_mutex);
  // Sizes are in bytes, not records: two cameras need 2 * 672 = 1344. A smaller buffer fails with
  // nothing copied and *pBufferSize unchanged.
  const size_t needed = g_list.size() * sizeof(GX_DEVICE_BASE_INFO);
  if (*pBufferSize < needed) {
    return Fail(GX_STATUS_NEED_MORE_BUFFER, "GXGetAllDeviceBaseInfo: the buffer cannot hold every record");
  }
  // An empty vector may have a null data pointer, which memcpy must not be given; the size then
  // becomes 0.
  if (needed > 0) std::memcpy(pDeviceInfo, g_list.data(), needed);
  *pBufferSize = needed;
  return GX_STATUS_SUCCESS;
}
