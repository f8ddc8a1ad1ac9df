/*
 * Resolves a Solo handle to its slot record, device and camera, and looks after what the slot
 * owns. FindSolo does the lookup silently, and OpenedSolo adds the open check and reports each
 * refusal. ReleaseSoloResources and RenewSoloMaps free or rebuild the slot's buffers. ReleaseSolo
 * only resets the record and returns the slot; it does not call ReleaseSoloResources.
 */
#include "api/solo_slots.h"

#include <utility>

#include "api/device_slots.h"
#include "api/frame_buffers.h"
#include "api/handle_registry.h"
#include "foundation/error_codes.h"

namespace Zelk {

bool FindSolo(Handle solo, SoloTarget* target) {
  SoloSystem& solos = Registry().solos;
  {
    const auto lock = solos.Lock();
    if (!solos.IsValid(solo)) return false;
    target->record = &solos.At(solo.slot);
  }
  // The registry lock has been dropped by now, so it is not held during the device lookup.
  target->device = FindDevice(target->record->device);
  // A device that is gone leaves the camera null and the function still returns true. Callers must
  // test Opened() or the camera before using Board(), which dereferences the device.
  target->camera = target->device ? target->device->Acquisition().GetCamera(target->record->camera_index) : nullptr;
  return true;
}

bool OpenedSolo(const PublicCall& call, Handle solo, SoloTarget* target) {
  if (!FindSolo(solo, target)) {
    call.Fail(Zelk_Error_SoloInvalid, spdlog::level::err, "Solo is not valid!");
    return false;
  }
  if (!target->Opened()) {
    call.Fail(Zelk_Error_SoloNotOpen, spdlog::level::err, "Solo is not open!");
    return false;
  }
  return true;
}

void ReleaseSolo(Handle solo) {
  SoloSystem& solos = Registry().solos;
  const auto lock = solos.Lock();
  if (!solos.IsValid(solo)) return;
  SoloImpl& record = solos.At(solo.slot);
  SoloImpl fresh;
  // The id survives the reset because the assignment below replaces the whole record. The reset
  // comes before Deallocate, while the slot still belongs to this handle.
  fresh.id = record.id;
  record = std::move(fresh);
  solos.Deallocate(solo);
}

void ReleaseSoloResources(SoloImpl& record) {
  record.engine.reset();
  for (std::unique_ptr<Buffer>& buffer : record.frame_buffers) DeleteBuffer(buffer);
  record.normal_scratch.Free();
  if (record.image.IsValid()) Image::Destroy(record.image, true);
  if (record.encode_map.IsValid()) Image::Destroy(record.encode_map, true);
  if (record.point_map.IsValid()) PointMap::Destroy(record.point_map, true);
  if (record.depth_map.IsValid()) DepthMap::Destroy(record.depth_map, true);
  if (record.confidence_map.IsValid()) ConfidenceMap::Destroy(record.confidence_map, true);
  record.image = Image{};
  record.encode_map = Image{};
  record.point_map = PointMap{};
  record.depth_map = DepthMap{};
  record.confidence_map = ConfidenceMap{};
  record.decoded = Size{};
}

// Leaves the image, engine and frame buffers alone. All four creations are tried even if an early
// one fails, and the next call skips destroying those that are invalid.
bool RenewSoloMaps(SoloImpl& record, ImageType::Enum image_type, Size size) {
  if (record.encode_map.IsValid()) Image::Destroy(record.encode_map, true);
  if (record.point_map.IsValid()) PointMap::Destroy(record.point_map, true);
  if (record.depth_map.IsValid()) DepthMap::Destroy(record.depth_map, true);
  if (record.confidence_map.IsValid()) ConfidenceMap::Destroy(record.confidence_map, true);
  record.decoded = Size{};
  record.encode_map = Image::Create(image_type, size);
  record.point_map = PointMap::Create(PointMapType::PointsNormals, size);
  record.depth_map = DepthMap::Create(size);
  record.confidence_map = ConfidenceMap::Create(size);
  return record.encode_map.IsValid() && record.point_map.IsValid() && record.depth_map.IsValid() &&
         record.confidence_map.IsValid();
}

const char* SoloKeyPrefix(int camera_index) {
  switch (camera_index) {
    case 4: return "solo_l_";
    case 2: return "solo_r_";
    default: return nullptr;
  }
}

}  // namespace Zelk
