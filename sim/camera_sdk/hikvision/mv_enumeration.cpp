// Enumeration, handles and the exclusive open.

#include <MvCameraControl.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "device_features.h"
#include "device_info.h"
#include "mv_device.h"
#include "mv_status.h"
#include "sim/camera_sdk/common/camera_system.h"

namespace Zelk::Sim::Hik {
namespace {

// The records an enumeration hands out stay valid until the next enumeration into the same list;
// the layer keeps them for the most recent lists.
constexpr std::size_t kKeptLists = 64;

// `records` owns what the enumerated lists point to, and `order` holds the same lists by first
// use. Both change together under the mutex.
struct EnumerationStore {
  std::mutex mutex;
  // Each record has its own allocation, so the pointers given to the caller stay good while the
  // vector grows.
  std::map<const MV_CC_DEVICE_INFO_LIST*, std::vector<std::unique_ptr<MV_CC_DEVICE_INFO>>> records;
  std::deque<const MV_CC_DEVICE_INFO_LIST*> order;
};

EnumerationStore& Store() {
  // Never destroyed: a caller's exit handler may still enumerate or release lists after static
  // destructors have begun.
  static EnumerationStore* const store = new EnumerationStore;
  return *store;
}

// Call with the store's mutex held. A list already known keeps its place in the order; when 64 are
// kept, a 65th list frees the records of the one first used longest ago. The reference returned
// stays valid as other lists are added, since map elements do not move.
std::vector<std::unique_ptr<MV_CC_DEVICE_INFO>>& RecordsOf(EnumerationStore& store,
                                                           const MV_CC_DEVICE_INFO_LIST* list) {
  auto found = store.records.find(list);
  if (found != store.records.end()) return found->second;
  if (store.order.size() == kKeptLists) {
    store.records.erase(store.order.front());
    store.order.pop_front();
  }
  store.order.push_back(list);
  return store.records[list];
}

unsigned int LayerOf(const SimCamera& camera) { return camera.PortType() == 2 ? MV_GIGE_DEVICE : MV_USB_DEVICE; }

// Finds the camera by the serial number in the record, so a caller's copy of a record works as
// well as the original. A record whose layer does not match the camera's port is refused.
std::shared_ptr<SimCamera> CameraOf(const MV_CC_DEVICE_INFO* info) {
  if (info == nullptr || !PrepareCameras()) return nullptr;
  auto camera = CameraSystem::Instance().Find(kHikvision, SerialOf(*info));
  return camera != nullptr && LayerOf(*camera) == info->nTLayerType ? camera : nullptr;
}

}  // namespace
}  // namespace Zelk::Sim::Hik

using namespace Zelk::Sim;
using namespace Zelk::Sim::Hik;

extern "C" {

int MV_CC_EnumDevices(unsigned int nTLayerType, MV_CC_DEVICE_INFO_LIST* pstDevList) {
  if (pstDevList == nullptr) return static_cast<int>(MV_E_PARAMETER);
  if (!PrepareCameras()) return static_cast<int>(MV_E_GENERAL);
  std::vector<std::shared_ptr<SimCamera>> found;
  for (const auto& camera : CameraSystem::Instance().Cameras(kHikvision)) {
    // The mask may combine layers: 1 | 4 = 5 finds GigE and USB cameras, 4 only USB. Cameras that
    // are not connected are left out.
    if (camera->IsConnected() && (LayerOf(*camera) & nTLayerType) != 0) found.push_back(camera);
  }
  // The list has room for 256 pointers, so further cameras are dropped.
  if (found.size() > MV_MAX_DEVICE_NUM) found.resize(MV_MAX_DEVICE_NUM);
  EnumerationStore& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  auto& records = RecordsOf(store, pstDevList);
  // This frees the records of the previous enumeration into the same list, ending any pointers the
  // caller copied from it. The list is then zeroed, so the device count starts from 0.
  records.clear();
  *pstDevList = MV_CC_DEVICE_INFO_LIST{};
  for (const auto& camera : found) {
    records.push_back(std::make_unique<MV_CC_DEVICE_INFO>());
    FillDeviceInfo(*camera, records.back().get());
    pstDevList->pDeviceInfo[pstDevList->nDeviceNum++] = records.back().get();
  }
  return MV_OK;
}

// Only asks the camera and does not take it, so a later open can still fail. Modes other than
// exclusive answer false.
bool MV_CC_IsDeviceAccessible(MV_CC_DEVICE_INFO* pstDevInfo, unsigned int nAccessMode) {
  const auto camera = CameraOf(pstDevInfo);
  return camera != nullptr && nAccessMode == MV_ACCESS_Exclusive && camera->IsAccessible();
}

int MV_CC_CreateHandle(void** handle, const MV_CC_DEVICE_INFO* pstDevInfo) {
  if (handle == nullptr) return static_cast<int>(MV_E_PARAMETER);
  auto camera = CameraOf(pstDevInfo);
  // A null record, an unknown serial and a mismatched layer all end here, with `*handle` left as
  // it was.
  if (camera == nullptr) return static_cast<int>(MV_E_PARAMETER);
  *handle = AddDevice(std::move(camera), pstDevInfo->nTLayerType);
  return MV_OK;
}

int MV_CC_DestroyHandle(void* handle) { return RemoveDevice(handle) ? MV_OK : static_cast<int>(MV_E_INVALID_HANDLE); }

int MV_CC_OpenDevice(void* handle, unsigned int nAccessMode, unsigned short) {
  const auto device = FindDevice(handle);
  if (device == nullptr) return static_cast<int>(MV_E_INVALID_HANDLE);
  // Exclusive is the only mode served, and a second open of the same handle is refused before it
  // reaches the camera.
  if (nAccessMode != MV_ACCESS_Exclusive) return static_cast<int>(MV_E_NOT_SUPPORTED);
  if (device->open) return static_cast<int>(MV_E_CALL_ORDER);
  // Nothing has been changed on the device yet, so a refused open can simply be tried again.
  const SimStatus status = device->camera->Open(device->owner);
  if (status != SimStatus::Ok) return ToMvStatus(status);
  // The board's cable is wired to input line 0 of a Hikvision camera.
  device->camera->SetWiredLine("Line0");
  // The sink takes a bare pointer because shared ownership would tie device, camera and sink into
  // a ring that keeps itself alive. In return, the sink has to be removed before the device goes,
  // as MV_CC_CloseDevice and RemoveDevice do.
  MvDevice* sink_owner = device.get();
  device->camera->SetSink([sink_owner](SimFrame&& frame) { sink_owner->queue.Push(std::move(frame)); });
  device->queue.Clear();
  // Set last, so that UsableDevice refuses calls until the camera is held and its frames have
  // somewhere to go.
  device->open = true;
  return MV_OK;
}

int MV_CC_CloseDevice(void* handle) {
  const auto device = FindDevice(handle);
  if (device == nullptr) return static_cast<int>(MV_E_INVALID_HANDLE);
  // Of two closes at the same time one finds the flag set, and the other gets MV_E_CALL_ORDER. The
  // handle itself survives and can be opened again.
  if (!device->open.exchange(false)) return static_cast<int>(MV_E_CALL_ORDER);
  device->grabbing = false;
  // The sink goes before the queue is cleared, as frames delivered afterwards would otherwise
  // remain in the closed device's buffers.
  device->camera->SetSink(nullptr);
  device->camera->Close();
  device->queue.Clear();
  return MV_OK;
}

bool MV_CC_IsDeviceConnected(void* handle) {
  const auto device = FindDevice(handle);
  // A handle that is unknown or not open answers false, the same as a camera gone from its link.
  return device != nullptr && device->open && device->camera->IsConnected();
}

}  // extern "C"
