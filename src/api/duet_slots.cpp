/*
 * Resolves Duet handles to their slot records and takes those records apart again. A lookup copies
 * out the record pointer under the registry lock, then fetches the device and its two cameras
 * after the lock is gone. Teardown has two separate halves: the resources a record holds, and the
 * slot itself.
 */
#include "api/duet_slots.h"

#include <utility>

#include "acquisition/collection_param.h"
#include "api/device_slots.h"
#include "api/duet_codes.h"
#include "api/frame_buffers.h"
#include "api/handle_registry.h"
#include "foundation/error_codes.h"

namespace Zelk {

bool FindDuet(Handle duet, DuetTarget* target) {
  DuetSystem& duets = Registry().duets;
  {
    const auto lock = duets.Lock();
    if (!duets.IsValid(duet)) return false;
    target->record = &duets.At(duet.slot);
  }
  target->device = FindDevice(target->record->device);
  // A device that is gone still counts as found: the cameras stay null, so Opened() answers false.
  if (target->device) {
    target->left = target->device->Acquisition().GetCamera(kLeftCamera);
    target->right = target->device->Acquisition().GetCamera(kRightCamera);
  }
  return true;
}

bool OpenedDuet(const PublicCall& call, Handle duet, DuetTarget* target) {
  if (!FindDuet(duet, target)) {
    call.Fail(Zelk_Error_DuetInvalid, spdlog::level::err, "Duet is not valid!");
    return false;
  }
  if (!target->Opened()) {
    call.Fail(kDuetNotOpen, spdlog::level::err, "Duet is not open!");
    return false;
  }
  return true;
}

void ReleaseDuet(Handle duet) {
  DuetSystem& duets = Registry().duets;
  const auto lock = duets.Lock();
  if (!duets.IsValid(duet)) return;
  DuetImpl& record = duets.At(duet.slot);
  DuetImpl fresh;
  // The slot's id survives the reset. Reset and Deallocate share one lock, so no other holder of
  // it sees the slot half released.
  fresh.id = record.id;
  record = std::move(fresh);
  duets.Deallocate(duet);
}

void DeleteDuetFrameBuffers(DuetImpl& record) {
  for (int i = 1; i < DuetImpl::kFrameBuffersPerCamera; ++i) {
    DeleteBuffer(record.left_frame_buffers[i]);
    DeleteBuffer(record.right_frame_buffers[i]);
  }
  DeleteBuffer(record.left_frame_buffers[DuetImpl::kSingleExposure]);
  DeleteBuffer(record.right_frame_buffers[DuetImpl::kSingleExposure]);
}

void ReleaseDuetResources(DuetImpl& record) {
  // Frees contents only: the opened flag and the custom transformation stay. Each image and map is
  // replaced by an empty one, so a second call finds nothing valid to destroy.
  record.engine.reset();
  DeleteDuetFrameBuffers(record);
  record.normal_scratch.Free();
  for (Image* image : {&record.left_image, &record.right_image, &record.encode_map}) {
    if (image->IsValid()) Image::Destroy(*image, true);
    *image = Image{};
  }
  if (record.point_map.IsValid()) PointMap::Destroy(record.point_map, true);
  if (record.depth_map.IsValid()) DepthMap::Destroy(record.depth_map, true);
  if (record.confidence_map.IsValid()) ConfidenceMap::Destroy(record.confidence_map, true);
  record.point_map = PointMap{};
  record.depth_map = DepthMap{};
  record.confidence_map = ConfidenceMap{};
  record.size = Size{};
}

}  // namespace Zelk
