// The Solo handle: creation and destruction, its state queries and the result maps.
#include <zelk/solo.h>

#include <algorithm>

#include "api/device_slots.h"
#include "api/handle_registry.h"
#include "api/public_call.h"
#include "api/solo_slots.h"
#include "foundation/error_codes.h"
#include "reconstruction/camera_image_info.h"

namespace Zelk {
namespace {

constexpr spdlog::level::level_enum kError = spdlog::level::err;

// What every new model writes under its camera: the counts of a Normal capture.
void WriteNormalCounts(const std::string& serial) {
  SetCaptureImageCount(serial, 20);
  SetRawImageCount(serial, 21);
  SetFrequencyCount(serial, 4);
}

// Rebuilds a Device from the slot and id kept in a Solo's record, for calls that take a Device
// rather than a plain handle.
Device DeviceOf(const Handle& handle) {
  Device device;
  device.slot = handle.slot;
  device.id = handle.id;
  return device;
}

}  // namespace

// Works in stages: find the device, reserve a slot, look up the camera, then fill the slot's
// record. Once the slot is reserved, every refusal must release it before returning, or the slot
// would stay taken with no handle to free it.
Solo Solo::Create(const Device& device, CameraID camera_id) {
  return PublicCall("Create").Run(Solo{}, [&](const PublicCall& call) {
    const std::shared_ptr<ListedDevice> listed = FindDevice(device);
    if (!listed) {
      call.Fail(Zelk_Error_DeviceInvalid, kError, "The device used to create Solo is invalid!");
      return Solo{};
    }
    if (!listed->Description().support_solo) {
      call.Fail(Zelk_Error_GeneralError, kError, "The device can't support solo");
      return Solo{};
    }
    SoloSystem& solos = Registry().solos;
    Handle handle;
    {
      // The lock covers only the allocation. It is dropped before the camera lookup and taken
      // again below to fill the record.
      const auto lock = solos.Lock();
      handle = solos.Allocate();
    }
    // Slot 0 means that no slot was given, so there is nothing to release on this path.
    if (handle.slot == 0) {
      SetLastError(103);
      return Solo{};
    }
    // Left maps to 4 and right to 2. Any other id gives 0, which skips the lookup and leaves the
    // camera null, so it ends in the same refusal as a camera the device lacks.
    const int index = camera_id == CameraID_Left ? 4 : camera_id == CameraID_Right ? 2 : 0;
    const std::shared_ptr<Camera2D> camera = index != 0 ? listed->Acquisition().GetCamera(index) : nullptr;
    if (!camera) {
      ReleaseSolo(handle);
      call.Fail(Zelk_Error_SoloCidInvalid, kError, "CameraID not support {}!", static_cast<int>(camera_id));
      return Solo{};
    }
    const std::string serial = camera->GetCameraInfo().serial_number;
    // The serial is the key under which the counts are stored, so it must be known to be non-empty
    // before WriteNormalCounts runs.
    if (serial.empty()) {
      ReleaseSolo(handle);
      call.Fail(Zelk_Error_CameraNotExistent, kError, "Can not found camera from device!");
      return Solo{};
    }
    WriteNormalCounts(serial);
    {
      const auto lock = solos.Lock();
      SoloImpl& record = solos.At(handle.slot);
      record.camera_index = index;
      record.device = device;
    }
    Solo solo;
    solo.slot = handle.slot;
    solo.id = handle.id;
    SetLastError(Zelk_Error_OK);
    return solo;
  });
}

// Closes first, while the handle still names a live record, and only then gives up the slot. The
// caller's handle is reset to the value a failed Create returns; other copies of the handle keep
// the old slot and id.
void Solo::Destroy(Solo& solo) {
  PublicCall("Destroy").Run([&](const PublicCall& call) {
    if (!solo.IsValid()) {
      call.Log(spdlog::level::warn, "Trying to destroy an invalid Solo!");
      SetLastError(103);
      return;
    }
    solo.Close();
    ReleaseSolo(solo);
    solo = Solo{};
    SetLastError(Zelk_Error_OK);
  });
}

// Runs without the PublicCall wrapper and sets no error code itself. The lock ends with the call,
// so another thread may destroy the Solo right after a true answer.
bool Solo::IsValid() const {
  SoloSystem& solos = Registry().solos;
  const auto lock = solos.Lock();
  return solos.IsValid(*this);
}

bool Solo::IsOpen() {
  return PublicCall("IsOpen").Run(false, [&](const PublicCall&) {
    SoloTarget target;
    // Only an unknown handle sets a code here. A valid Solo that is merely closed returns false
    // without one.
    if (!FindSolo(*this, &target)) {
      SetLastError(Zelk_Error_SoloInvalid);
      return false;
    }
    return target.Opened();
  });
}

bool Solo::IsPhysicallyConnected() {
  return PublicCall("IsPhysicallyConnected").Run(false, [&](const PublicCall& call) {
    SoloTarget target;
    // An invalid handle and a closed Solo are treated alike: a warning in the log and false, with
    // no error code set here.
    if (!FindSolo(*this, &target) || !target.Opened()) {
      call.Log(spdlog::level::warn, "Solo is not open! You should call this api after open!");
      return false;
    }
    return IsDeviceCameraConnected(target.record->device, target.record->camera_index);
  });
}

Image Solo::GetImage() {
  return PublicCall("GetImage").Run(Image{}, [&](const PublicCall& call) {
    SoloTarget target;
    // The image needs an opened Solo, unlike the three map getters below, which ask only for a
    // valid handle.
    if (!FindSolo(*this, &target) || !target.Opened()) {
      call.Fail(Zelk_Error_SoloNotOpen, kError, "Solo is not Open!");
      return Image{};
    }
    SetLastError(Zelk_Error_OK);
    return target.record->image;
  });
}

// Returns the map held in the record without checking that the Solo is open, so a closed but valid
// Solo still answers.
DepthMap Solo::GetDepthMap() {
  return PublicCall("GetDepthMap").Run(DepthMap{}, [&](const PublicCall& call) {
    SoloTarget target;
    if (!FindSolo(*this, &target)) {
      call.Fail(Zelk_Error_SoloInvalid, kError, "Zelk_Error_SoloInvalid");
      return DepthMap{};
    }
    SetLastError(Zelk_Error_OK);
    return target.record->depth_map;
  });
}

PointMap Solo::GetPointMap() {
  return PublicCall("GetPointMap").Run(PointMap{}, [&](const PublicCall& call) {
    SoloTarget target;
    if (!FindSolo(*this, &target)) {
      call.Fail(Zelk_Error_SoloInvalid, kError, "Zelk_Error_SoloInvalid");
      return PointMap{};
    }
    SetLastError(Zelk_Error_OK);
    return target.record->point_map;
  });
}

// The confidence values are filled in on request: the engine's quality map is copied into the
// record's map at each call, then that map is returned. Without an engine or a quality map, the
// record's map is returned as it stands.
ConfidenceMap Solo::GetConfidenceMap() {
  return PublicCall("GetConfidenceMap").Run(ConfidenceMap{}, [&](const PublicCall& call) {
    SoloTarget target;
    if (!FindSolo(*this, &target)) {
      call.Fail(Zelk_Error_SoloInvalid, kError, "Zelk_Error_SoloInvalid");
      return ConfidenceMap{};
    }
    SoloImpl& record = *target.record;
    // Only a map of the last decode's own size takes its quality map: a capture that failed after
    // replacing the maps leaves them empty rather than filled from an older, other-sized decode.
    const double* quality = record.engine ? record.engine->GetQualityMap() : nullptr;
    const Size size = record.confidence_map.GetSize();
    if (quality != nullptr && size.width == record.decoded.width && size.height == record.decoded.height) {
      // The sides are widened before the multiplication so that the element count is not computed
      // in int. The size test above also keeps the copy within both buffers.
      std::copy(quality, quality + static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height),
                record.confidence_map.GetDataPtr());
    }
    SetLastError(Zelk_Error_OK);
    return record.confidence_map;
  });
}

// Each successful call takes a new camera slot, so two calls on one Solo give two separate
// handles. The slot's record names the device and the camera index, not the Solo.
Camera Solo::GetCamera() {
  return PublicCall("GetCamera").Run(Camera{}, [&](const PublicCall& call) {
    SoloTarget target;
    if (!OpenedSolo(call, *this, &target)) return Camera{};
    CameraSystem& cameras = Registry().cameras;
    // Held until the new record is filled, so no other holder of this lock can see the slot half
    // set up.
    const auto lock = cameras.Lock();
    const Handle handle = cameras.Allocate();
    if (handle.slot == 0) return Camera{};
    const Handle device = target.record->device;
    cameras.At(handle.slot) = CameraImpl{handle.id, device.slot, device.id, target.record->camera_index};
    Camera camera;
    camera.slot = handle.slot;
    camera.id = handle.id;
    SetLastError(Zelk_Error_OK);
    return camera;
  });
}

// Needs a valid Solo but not an opened one. The projector is made from the Solo's device, and any
// later refusal is up to Projector::Create.
Projector Solo::GetProjector() {
  return PublicCall("GetProjector").Run(Projector{}, [&](const PublicCall& call) {
    SoloTarget target;
    if (!FindSolo(*this, &target)) {
      call.Fail(Zelk_Error_DeviceInvalid, kError, "The device used to create Projector is invalid!");
      return Projector{};
    }
    return Projector::Create(DeviceOf(target.record->device));
  });
}

}  // namespace Zelk
