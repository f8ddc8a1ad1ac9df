// The Duet handle: creation and destruction, its state queries and the result maps.
#include <zelk/duet.h>

#include <algorithm>

#include "acquisition/collection_param.h"
#include "api/device_slots.h"
#include "api/duet_codes.h"
#include "api/duet_slots.h"
#include "api/handle_registry.h"
#include "api/public_call.h"
#include "foundation/error_codes.h"
#include "reconstruction/camera_image_info.h"

namespace Zelk {
namespace {

constexpr spdlog::level::level_enum kError = spdlog::level::err;

// What every new model writes under its cameras: the counts of a Normal capture.
void WriteNormalCounts(const std::string& serial) {
  // These counts are starting values. PrepareMode in the capture overwrites the same three
  // entries, under the same serial numbers, with the counts of the mode it is about to run.
  SetCaptureImageCount(serial, 24);
  SetRawImageCount(serial, 25);
  SetFrequencyCount(serial, 4);
}

// Create asks this once for each camera record, and one unlisted value is enough to refuse the
// whole device.
bool KnownManufacturer(std::int32_t manufacturer) {
  return manufacturer == CameraManufacturer_Basler || manufacturer == CameraManufacturer_Hikvision ||
         manufacturer == CameraManufacturer_Daheng;
}

// Rebuilds a Device from the slot and id kept in a Duet's record, so that GetProjector can pass it
// to Projector::Create.
Device DeviceOf(const Handle& handle) {
  Device device;
  device.slot = handle.slot;
  device.id = handle.id;
  return device;
}

}  // namespace

// Everything that can refuse the device is checked before a slot is allocated, so a refused Create
// has nothing to give back. Each failure returns a default Duet and reports its own code. The
// cameras are looked up here but not opened.
Duet Duet::Create(const Device& device) {
  return PublicCall("Create").Run(Duet{}, [&](const PublicCall& call) {
    const std::shared_ptr<ListedDevice> listed = FindDevice(device);
    if (!listed) {
      call.Fail(Zelk_Error_DeviceInvalid, kError, "The device used to create Duet is invalid!");
      return Duet{};
    }
    const BrixInfo& info = listed->Description();
    // A camera record without a camera object behind it (no backend serves it) is as good as none:
    // Open would have nothing to open.
    const std::shared_ptr<Camera2D> left = listed->Acquisition().GetCamera(kLeftCamera);
    const std::shared_ptr<Camera2D> right = listed->Acquisition().GetCamera(kRightCamera);
    // Both cameras must have a serial number and an object. Passing this test is also what allows
    // left and right to be dereferenced further down without another null check.
    if (info.cameras[0].serial_number.empty() || info.cameras[1].serial_number.empty() || !left || !right) {
      call.Fail(kDuetCamerasMissing, kError,
                "Create Duet failed, because valid 2d camera less than two. Please check whether two camera is "
                "valid!");
      return Duet{};
    }
    if (!KnownManufacturer(info.cameras[0].manufacturer) || !KnownManufacturer(info.cameras[1].manufacturer)) {
      call.Fail(kCameraTypeNotSupported, kError, "CameraType not support! Only support Basler or Hik camera!");
      return Duet{};
    }
    DuetSystem& duets = Registry().duets;
    Handle handle;
    {
      // The slot is allocated and given its device under one lock, so a thread that takes the same
      // lock cannot find the new slot without its device. The block ends before the failure is
      // reported or the counts are written, which keeps the lock short.
      const auto lock = duets.Lock();
      handle = duets.Allocate();
      // Slot 0 means that no slot was handed out, so it must not be used as an index into the
      // table. The test after the block turns it into an error.
      if (handle.slot != 0) duets.At(handle.slot).device = device;
    }
    if (handle.slot == 0) {
      call.Fail(Zelk_Error_DuetSystemInvalid, kError, "Zelk_Error_DuetSystemInvalid");
      return Duet{};
    }
    WriteNormalCounts(left->GetCameraInfo().serial_number);
    WriteNormalCounts(right->GetCameraInfo().serial_number);
    Duet duet;
    duet.slot = handle.slot;
    duet.id = handle.id;
    SetLastError(Zelk_Error_OK);
    return duet;
  });
}

// The caller's variable is reset to a default Duet, the same value a failed Create returns. Other
// copies of the handle keep their old slot and id.
void Duet::Destroy(Duet& duet) {
  PublicCall("Destroy").Run([&](const PublicCall& call) {
    if (!duet.IsValid()) {
      call.Log(spdlog::level::warn, "Trying to destroy an invalid Duet!");
      SetLastError(Zelk_Error_DuetInvalid);
      return;
    }
    // Close is called through the handle, so it has to run while the slot still exists;
    // ReleaseDuet comes after it. The outcome of Close is not tested here, and the release follows
    // regardless.
    duet.Close();
    ReleaseDuet(duet);
    duet = Duet{};
    SetLastError(Zelk_Error_OK);
  });
}

// The lock is held for the check alone. Another thread may destroy the Duet right after the answer
// is given, so true is no promise for later calls.
bool Duet::IsValid() const {
  DuetSystem& duets = Registry().duets;
  const auto lock = duets.Lock();
  return duets.IsValid(*this);
}

// False covers both an unknown handle and a Duet whose cameras are closed. This function sets no
// error code to tell the two apart.
bool Duet::IsOpen() {
  return PublicCall("IsOpen").Run(false, [&](const PublicCall&) {
    DuetTarget target;
    return FindDuet(*this, &target) && target.CamerasOpen();
  });
}

// Goes further than IsOpen: the cameras must be open, and the device must also report both as
// connected. The right camera is asked only if the left one is connected.
bool Duet::IsPhysicallyConnected() {
  return PublicCall("IsPhysicallyConnected").Run(false, [&](const PublicCall& call) {
    DuetTarget target;
    if (!FindDuet(*this, &target) || !target.CamerasOpen()) {
      call.Log(spdlog::level::warn, "Duet is not open! You should call this api after open!");
      return false;
    }
    return IsDeviceCameraConnected(target.record->device, kLeftCamera) &&
           IsDeviceCameraConnected(target.record->device, kRightCamera);
  });
}

Image Duet::GetImage(CameraID camera_id) {
  return PublicCall("GetImage").Run(Image{}, [&](const PublicCall& call) {
    // The camera id is checked before the handle, so a wrong id on an invalid Duet reports the id.
    // CameraID_Both is refused because one image is returned.
    if (camera_id != CameraID_Left && camera_id != CameraID_Right) {
      call.Fail(kDuetCidInvalid, kError, "camera id not valid!");
      return Image{};
    }
    DuetTarget target;
    if (!FindDuet(*this, &target)) {
      call.Fail(Zelk_Error_DuetInvalid, kError, "Duet is not valid!");
      return Image{};
    }
    SetLastError(Zelk_Error_OK);
    return camera_id == CameraID_Left ? target.record->left_image : target.record->right_image;
  });
}

// Needs a valid handle but not an open Duet. Zelk_Error_OK therefore says that the Duet exists,
// not that a capture has filled the map.
PointMap Duet::GetPointMap() {
  return PublicCall("GetPointMap").Run(PointMap{}, [&](const PublicCall& call) {
    DuetTarget target;
    if (!FindDuet(*this, &target)) {
      call.Fail(Zelk_Error_DuetInvalid, kError, "Zelk_Error_DuetInvalid");
      return PointMap{};
    }
    SetLastError(Zelk_Error_OK);
    return target.record->point_map;
  });
}

// Nothing is computed on request; the result is the map held in the record at the time of the
// call.
DepthMap Duet::GetDepthMap() {
  return PublicCall("GetDepthMap").Run(DepthMap{}, [&](const PublicCall& call) {
    DuetTarget target;
    if (!FindDuet(*this, &target)) {
      call.Fail(Zelk_Error_DuetInvalid, kError, "Zelk_Error_DuetInvalid");
      return DepthMap{};
    }
    SetLastError(Zelk_Error_OK);
    return target.record->depth_map;
  });
}

// Unlike the point and depth maps, this one is refreshed from the engine at each call before it is
// returned.
ConfidenceMap Duet::GetConfidenceMap() {
  return PublicCall("GetConfidenceMap").Run(ConfidenceMap{}, [&](const PublicCall& call) {
    DuetTarget target;
    if (!FindDuet(*this, &target)) {
      call.Fail(Zelk_Error_DuetInvalid, kError, "Zelk_Error_DuetInvalid");
      return ConfidenceMap{};
    }
    DuetImpl& record = *target.record;
    // Only an opened model has a context and a map of the context's size to copy into.
    const double* confidence = record.opened && record.engine ? record.engine->GetQualityMap() : nullptr;
    const Size size = record.confidence_map.GetSize();
    // The sizes must agree, or the copy would run past the end of the engine's values or of the
    // map. A non-null confidence also proves that the engine exists, so it may be dereferenced
    // here. When the test fails, the map is returned as it stands, still with Zelk_Error_OK.
    if (confidence != nullptr && size.width == record.engine->width && size.height == record.engine->height) {
      // Both factors are widened before they are multiplied, so the element count is not limited
      // by int. A 1920 x 1200 map copies 2,304,000 values.
      std::copy(confidence, confidence + static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height),
                record.confidence_map.GetDataPtr());
    }
    SetLastError(Zelk_Error_OK);
    return record.confidence_map;
  });
}

Camera Duet::GetCamera(CameraID camera_id) {
  return PublicCall("GetCamera").Run(Camera{}, [&](const PublicCall& call) {
    DuetTarget target;
    if (!FindDuet(*this, &target)) {
      call.Fail(Zelk_Error_DuetInvalid, kError, "Duet is not valid!");
      return Camera{};
    }
    if (!target.CamerasOpen()) {
      call.Fail(kDuetNotOpen, kError, "Duet is not open!");
      return Camera{};
    }
    if (camera_id != CameraID_Left && camera_id != CameraID_Right) {
      call.Fail(Zelk_Error_NotSupportProperty, kError,
                "Duet GetCamera camid only support CameraID_Left and CameraID_Right");
      return Camera{};
    }
    CameraSystem& cameras = Registry().cameras;
    const auto lock = cameras.Lock();
    // Each call allocates a new slot, so asking twice for the same side gives two separate
    // handles. The lock stays held until the lambda returns, so the slot is filled before it is
    // released.
    const Handle handle = cameras.Allocate();
    if (handle.slot == 0) return Camera{};
    const Handle device = target.record->device;
    // The slot records the device's slot and id and the side, not a pointer to the camera object.
    cameras.At(handle.slot) =
        CameraImpl{handle.id, device.slot, device.id, camera_id == CameraID_Left ? kLeftCamera : kRightCamera};
    Camera camera;
    camera.slot = handle.slot;
    camera.id = handle.id;
    SetLastError(Zelk_Error_OK);
    return camera;
  });
}

Projector Duet::GetProjector() {
  return PublicCall("GetProjector").Run(Projector{}, [&](const PublicCall& call) {
    DuetTarget target;
    if (!FindDuet(*this, &target)) {
      call.Fail(Zelk_Error_DeviceInvalid, kError, "The device used to create Projector is invalid!");
      return Projector{};
    }
    // The Duet need not be open for this. Success and the error code from here on are up to
    // Projector::Create.
    return Projector::Create(DeviceOf(target.record->device));
  });
}

}  // namespace Zelk
