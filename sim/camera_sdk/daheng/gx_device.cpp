/*
 * Implements device functions of the Daheng GxIAPI library on top of simulated cameras.
 * GXOpenDevice claims a camera and enters it in a handle table under a mutex; the other calls look
 * their handle up there first. Feature access runs through WithFeature, which translates the SDK's
 * identifier into a feature name before the camera is asked, and simulator answers come back as
 * SDK statuses through FromSim. Frames take the opposite way: the camera's sink repacks each one
 * and calls the user's callback. The library must be initialised before opening, and a callback
 * registered before acquisition starts.
 */
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "GxIAPI.h"
#include "gx_features.h"
#include "gx_last_error.h"
#include "gx_library.h"
#include "sim/camera_sdk/common/camera_system.h"

namespace Zelk::Sim::Daheng {
namespace {

// Narrows the search in CameraSystem to this maker's cameras; UsualVendorName uses the same
// number.
constexpr int kDaheng = 3;
// The name under which this layer opens a camera; SimStatus::Occupied is the answer when another
// owner holds it.
constexpr const char* kOwner = "gxiapi";

// The address of this object is the handle given to the caller, so it must stay put for as long as
// the handle is in the table.
struct Device {
  std::shared_ptr<SimCamera> camera;
};

// Open devices by handle; a handle not in here (closed, or never handed out) is refused.
std::mutex g_devices_mutex;
// Shared ownership lets a call that has already looked up its device finish with it although
// another thread closes the handle meanwhile.
std::map<GX_DEV_HANDLE, std::shared_ptr<Device>> g_devices;

// Returns a counted reference and releases the mutex on return, so camera work runs without
// blocking calls on other devices. The handle is only compared as a key and not dereferenced,
// which is why a stale one can be looked up at all.
std::shared_ptr<Device> Find(GX_DEV_HANDLE handle) {
  std::lock_guard<std::mutex> lock(g_devices_mutex);
  const auto found = g_devices.find(handle);
  return found == g_devices.end() ? nullptr : found->second;
}

// Runs `access` with the camera and feature of one access, or answers the status that refuses it.
template <class Access>
GX_STATUS WithFeature(GX_DEV_HANDLE handle, GX_FEATURE_ID id, FeatureKind kind, Access access) {
  // Held until the access has returned, because the lambda receives a plain reference to the
  // camera.
  const std::shared_ptr<Device> device = Find(handle);
  if (device == nullptr) return Fail(GX_STATUS_INVALID_HANDLE, "the device handle is not valid");
  const GxFeature* feature = FindGxFeature(id);
  if (feature == nullptr) return Fail(GX_STATUS_NOT_IMPLEMENTED, "the feature identifier is not known");
  // The kind comes from the identifier alone, so an access of the wrong type is refused before the
  // camera is touched. This follows the lookup because the message needs the feature's name.
  if (GxKindOf(id) != kind) return Fail(GX_STATUS_ERROR_TYPE, std::string(feature->name) + ": another type");
  return access(*device->camera, *feature);
}

// Finds the SDK value of the entry a camera reports. A feature without an entry list uses the
// camera's own number unchanged; with a list, the entry's name is matched and the number ignored,
// since the two numberings may differ. GXSetEnum makes the same choice in the other direction.
GX_STATUS EntryToValue(const GxFeature& feature, const std::string& entry, int64_t number, int64_t* value) {
  if (feature.entries.empty()) {
    *value = number;
    return GX_STATUS_SUCCESS;
  }
  for (const auto& [gx_value, name] : feature.entries) {
    if (entry == name) {
      *value = gx_value;
      return GX_STATUS_SUCCESS;
    }
  }
  // Reached when the camera has an entry the list does not name; an error is clearer than a number
  // the SDK gives another meaning.
  return Fail(GX_STATUS_ERROR, std::string(feature.name) + ": the entry " + entry + " has no value");
}

// Describes a frame in the SDK's callback structure without copying the image: pImgBuf points into
// frame.data and is good only while the frame lives and its data stay unchanged.
void FillFrame(const SimFrame& frame, void* user, GX_FRAME_CALLBACK_PARAM* param) {
  param->pUserParam = user;
  // An incomplete frame is still delivered, so the callback has to check the status before using
  // the image.
  param->status = frame.incomplete ? GX_FRAME_STATUS_INCOMPLETE : GX_FRAME_STATUS_SUCCESS;
  param->pImgBuf = frame.data.data();
  param->nImgSize = static_cast<int32_t>(frame.data.size());
  param->nWidth = frame.width;
  param->nHeight = frame.height;
  param->nPixelFormat = frame.format == SimPixelFormat::BayerRG8 ? GX_PIXEL_FORMAT_BAYER_RG8 : GX_PIXEL_FORMAT_MONO8;
  // The camera's frame counter: a frame the camera never sent leaves a gap.
  param->nFrameID = frame.frame_counter;
  param->nTimestamp = frame.timestamp_ns;
}

}  // namespace
}  // namespace Zelk::Sim::Daheng

using namespace Zelk::Sim;
using namespace Zelk::Sim::Daheng;

GX_STATUS GXOpenDevice(GX_OPEN_PARAM* pOpenParam, GX_DEV_HANDLE* phDevice) {
  if (!Initialised()) return Fail(GX_STATUS_NOT_INIT_API, "GXOpenDevice: the library is not initialised");
  if (pOpenParam == nullptr || phDevice == nullptr || pOpenParam->pszContent == nullptr) {
    return Fail(GX_STATUS_INVALID_PARAMETER, "GXOpenDevice: no parameters given");
  }
  if (pOpenParam->openMode != GX_OPEN_SN) {
    return Fail(GX_STATUS_INVALID_PARAMETER, "GXOpenDevice: only opening by serial number is offered");
  }
  auto camera = CameraSystem::Instance().Find(kDaheng, pOpenParam->pszContent);
  // A known camera that is off its link gets the same answer as an unknown serial number.
  if (camera == nullptr || !camera->IsConnected()) {
    return Fail(GX_STATUS_NOT_FOUND_DEVICE, std::string("GXOpenDevice: no device ") + pOpenParam->pszContent);
  }
  // The camera is claimed before a handle exists, so a refusal returns with *phDevice untouched
  // and nothing to undo in the table.
  const GX_STATUS opened = FromSim(camera->Open(kOwner), "GXOpenDevice");
  if (opened != GX_STATUS_SUCCESS) return opened;
  auto device = std::make_shared<Device>(Device{std::move(camera)});
  std::lock_guard<std::mutex> lock(g_devices_mutex);
  *phDevice = device.get();
  // The key is read from *phDevice, which was set before this move; taking device.get() as an
  // argument here could yield null once the pointer has been moved from.
  g_devices.emplace(*phDevice, std::move(device));
  return GX_STATUS_SUCCESS;
}

GX_STATUS GXCloseDevice(GX_DEV_HANDLE hDevice) {
  // Declared outside the locked block so that the device outlives its table entry and can be shut
  // down after the mutex is released.
  std::shared_ptr<Device> device;
  {
    // Lookup and removal share one lock, so of two threads closing the same handle one gets the
    // device and the other GX_STATUS_INVALID_HANDLE. The camera is handled afterwards without the
    // lock, because a frame callback that calls into this API needs the same mutex in Find.
    std::lock_guard<std::mutex> lock(g_devices_mutex);
    const auto found = g_devices.find(hDevice);
    if (found == g_devices.end()) return Fail(GX_STATUS_INVALID_HANDLE, "GXCloseDevice: the handle is not valid");
    device = std::move(found->second);
    g_devices.erase(found);
  }
  // The sink goes first, so the user's callback is detached before the camera is closed.
  device->camera->SetSink(nullptr);
  device->camera->Close();
  return GX_STATUS_SUCCESS;
}

// Answers whether both the SDK's list and this camera have the feature. It does not use
// WithFeature, because an unknown identifier is a valid question here: the call succeeds with
// false, where an access would fail with GX_STATUS_NOT_IMPLEMENTED.
GX_STATUS GXIsImplemented(GX_DEV_HANDLE hDevice, GX_FEATURE_ID featureID, bool* pbIsImplemented) {
  const auto device = Find(hDevice);
  if (device == nullptr) return Fail(GX_STATUS_INVALID_HANDLE, "GXIsImplemented: the handle is not valid");
  if (pbIsImplemented == nullptr) return Fail(GX_STATUS_INVALID_PARAMETER, "GXIsImplemented: no result given");
  const GxFeature* feature = FindGxFeature(featureID);
  *pbIsImplemented = feature != nullptr && device->camera->HasFeature(feature->name);
  return GX_STATUS_SUCCESS;
}

// Serves two uses: with a null buffer it reports the size needed, with a buffer it copies the text
// and reports the size used. A caller can thus ask first, allocate, and call again.
GX_STATUS GXGetString(GX_DEV_HANDLE hDevice, GX_FEATURE_ID featureID, char* pszContent, size_t* pnSize) {
  return WithFeature(hDevice, featureID, FeatureKind::String,
                     [&](SimCamera& camera, const GxFeature& feature) -> GX_STATUS {
                       if (pnSize == nullptr) return Fail(GX_STATUS_INVALID_PARAMETER, "GXGetString: no size given");
                       std::string text;
                       const GX_STATUS read = FromSim(camera.GetString(feature.name, &text), feature.name);
                       if (read != GX_STATUS_SUCCESS) return read;
                       // The size includes the terminating zero: a text of 14 characters needs 15
                       // bytes.
                       const size_t needed = text.size() + 1;
                       // A short buffer is refused whole; no part of the text is copied and
                       // *pnSize keeps the caller's value.
                       if (pszContent != nullptr && *pnSize < needed) {
                         return Fail(GX_STATUS_NEED_MORE_BUFFER, std::string(feature.name) + ": buffer too small");
                       }
                       if (pszContent != nullptr) std::memcpy(pszContent, text.c_str(), needed);
                       *pnSize = needed;
                       return GX_STATUS_SUCCESS;
                     });
}

GX_STATUS GXGetInt(GX_DEV_HANDLE hDevice, GX_FEATURE_ID featureID, int64_t* pnValue) {
  return WithFeature(hDevice, featureID, FeatureKind::Integer,
                     [&](SimCamera& camera, const GxFeature& feature) -> GX_STATUS {
                       if (pnValue == nullptr) return Fail(GX_STATUS_INVALID_PARAMETER, "GXGetInt: no result given");
                       return FromSim(camera.GetInt(feature.name, pnValue), feature.name);
                     });
}

GX_STATUS GXSetInt(GX_DEV_HANDLE hDevice, GX_FEATURE_ID featureID, int64_t nValue) {
  return WithFeature(hDevice, featureID, FeatureKind::Integer,
                     [&](SimCamera& camera, const GxFeature& feature) -> GX_STATUS {
                       // No limit or step is checked here; the camera judges the value and FromSim
                       // translates its answer.
                       return FromSim(camera.SetInt(feature.name, nValue), feature.name);
                     });
}

GX_STATUS GXGetIntRange(GX_DEV_HANDLE hDevice, GX_FEATURE_ID featureID, GX_INT_RANGE* pIntRange) {
  return WithFeature(hDevice, featureID, FeatureKind::Integer,
                     [&](SimCamera& camera, const GxFeature& feature) -> GX_STATUS {
                       if (pIntRange == nullptr)
                         return Fail(GX_STATUS_INVALID_PARAMETER, "GXGetIntRange: no result given");
                       // Read into a local range first, so the caller's structure changes only on
                       // success. The trailing empty braces below zero the structure's last
                       // member.
                       IntRange range;
                       const GX_STATUS read = FromSim(camera.GetIntRange(feature.name, &range), feature.name);
                       if (read == GX_STATUS_SUCCESS)
                         *pIntRange = GX_INT_RANGE{range.min, range.max, range.increment, {}};
                       return read;
                     });
}

GX_STATUS GXGetFloat(GX_DEV_HANDLE hDevice, GX_FEATURE_ID featureID, double* pdValue) {
  return WithFeature(hDevice, featureID, FeatureKind::Float,
                     [&](SimCamera& camera, const GxFeature& feature) -> GX_STATUS {
                       if (pdValue == nullptr) return Fail(GX_STATUS_INVALID_PARAMETER, "GXGetFloat: no result given");
                       return FromSim(camera.GetFloat(feature.name, pdValue), feature.name);
                     });
}

GX_STATUS GXSetFloat(GX_DEV_HANDLE hDevice, GX_FEATURE_ID featureID, double dValue) {
  return WithFeature(hDevice, featureID, FeatureKind::Float,
                     [&](SimCamera& camera, const GxFeature& feature) -> GX_STATUS {
                       return FromSim(camera.SetFloat(feature.name, dValue), feature.name);
                     });
}

GX_STATUS GXGetFloatRange(GX_DEV_HANDLE hDevice, GX_FEATURE_ID featureID, GX_FLOAT_RANGE* pFloatRange) {
  return WithFeature(hDevice, featureID, FeatureKind::Float,
                     [&](SimCamera& camera, const GxFeature& feature) -> GX_STATUS {
                       if (pFloatRange == nullptr)
                         return Fail(GX_STATUS_INVALID_PARAMETER, "GXGetFloatRange: no result given");
                       FloatRange range;
                       const GX_STATUS read = FromSim(camera.GetFloatRange(feature.name, &range), feature.name);
                       if (read != GX_STATUS_SUCCESS) return read;
                       *pFloatRange = GX_FLOAT_RANGE{};
                       pFloatRange->dMin = range.min;
                       pFloatRange->dMax = range.max;
                       pFloatRange->dInc = range.increment;
                       // An increment of 0 means the feature has no step, which the SDK expresses
                       // by this flag being false.
                       pFloatRange->bIncIsValid = range.increment > 0.0;
                       return GX_STATUS_SUCCESS;
                     });
}

GX_STATUS GXGetEnum(GX_DEV_HANDLE hDevice, GX_FEATURE_ID featureID, int64_t* pnValue) {
  return WithFeature(hDevice, featureID, FeatureKind::Enumeration,
                     [&](SimCamera& camera, const GxFeature& feature) -> GX_STATUS {
                       if (pnValue == nullptr) return Fail(GX_STATUS_INVALID_PARAMETER, "GXGetEnum: no result given");
                       // The camera gives both the entry's name and its number; EntryToValue picks
                       // the one that fits the feature.
                       std::string entry;
                       int64_t number = 0;
                       const GX_STATUS read = FromSim(camera.GetEnum(feature.name, &entry, &number), feature.name);
                       return read != GX_STATUS_SUCCESS ? read : EntryToValue(feature, entry, number, pnValue);
                     });
}

GX_STATUS GXSetEnum(GX_DEV_HANDLE hDevice, GX_FEATURE_ID featureID, int64_t nValue) {
  return WithFeature(
      hDevice, featureID, FeatureKind::Enumeration, [&](SimCamera& camera, const GxFeature& feature) -> GX_STATUS {
        // Without an entry list the SDK's value is the camera's number and goes through as it is.
        if (feature.entries.empty()) return FromSim(camera.SetEnumNumber(feature.name, nValue), feature.name);
        for (const auto& [gx_value, name] : feature.entries) {
          // The write goes by name: if the list pairs 1 with the entry On, the value 1 sets On
          // whatever number the camera keeps for it.
          if (gx_value == nValue) return FromSim(camera.SetEnumEntry(feature.name, name), feature.name);
        }
        // A value missing from the list is refused here and never reaches the camera.
        return Fail(GX_STATUS_INVALID_PARAMETER, std::string(feature.name) + ": no entry has that value");
      });
}

// Commands carry no value, so only the feature's name is passed on. In the standard table,
// starting and stopping acquisition and the software trigger are such commands.
GX_STATUS GXSendCommand(GX_DEV_HANDLE hDevice, GX_FEATURE_ID featureID) {
  return WithFeature(hDevice, featureID, FeatureKind::Command,
                     [&](SimCamera& camera, const GxFeature& feature) -> GX_STATUS {
                       return FromSim(camera.Execute(feature.name), feature.name);
                     });
}

// Checks the handle and that the count is not zero; the number itself is not stored or passed to
// the camera.
GX_STATUS GXSetAcqusitionBufferNumber(GX_DEV_HANDLE hDevice, uint64_t nBufferNum) {
  if (Find(hDevice) == nullptr) return Fail(GX_STATUS_INVALID_HANDLE, "GXSetAcqusitionBufferNumber: bad handle");
  if (nBufferNum == 0) return Fail(GX_STATUS_INVALID_PARAMETER, "GXSetAcqusitionBufferNumber: no buffers");
  return GX_STATUS_SUCCESS;
}

// Wraps the user's function in a sink that the camera calls with each frame. The user pointer is
// kept as given and handed back with every frame, so what it points to must live until the
// callback is unregistered or the device closed.
GX_STATUS GXRegisterCaptureCallback(GX_DEV_HANDLE hDevice, void* pUserParam, GXCaptureCallBack callBackFun) {
  const auto device = Find(hDevice);
  if (device == nullptr) return Fail(GX_STATUS_INVALID_HANDLE, "GXRegisterCaptureCallback: bad handle");
  if (callBackFun == nullptr) return Fail(GX_STATUS_INVALID_PARAMETER, "GXRegisterCaptureCallback: no callback");
  // The callback cannot be exchanged while frames may be arriving; acquisition has to be stopped
  // first.
  if (device->camera->IsAcquiring()) {
    return Fail(GX_STATUS_INVALID_CALL, "GXRegisterCaptureCallback: the device is acquiring");
  }
  device->camera->SetSink([pUserParam, callBackFun](SimFrame&& frame) {
    // The structure and the image it points to belong to this one call, so a callback that needs
    // the pixels later must copy them before it returns.
    GX_FRAME_CALLBACK_PARAM param{};
    FillFrame(frame, pUserParam, &param);
    callBackFun(&param);
  });
  return GX_STATUS_SUCCESS;
}

// Unlike registering, this is accepted during acquisition, and also when no callback was set.
GX_STATUS GXUnregisterCaptureCallback(GX_DEV_HANDLE hDevice) {
  const auto device = Find(hDevice);
  if (device == nullptr) return Fail(GX_STATUS_INVALID_HANDLE, "GXUnregisterCaptureCallback: bad handle");
  device->camera->SetSink(nullptr);
  return GX_STATUS_SUCCESS;
}
