#pragma once

#include <zelk/types.h>

#include <memory>

#include "api/duet_impl.h"
#include "api/listed_device.h"
#include "api/public_call.h"
#include "camera/camera2d.h"

namespace Zelk {

// What the members of a Duet handle work on: the slot record, and the device and cameras it names
// while the device is listed. The record stays usable while the handle is valid: a handle is used
// from one thread at a time, and only Destroy of the handle itself frees the slot.
struct DuetTarget {
  DuetImpl* record = nullptr;
  std::shared_ptr<ListedDevice> device;  // null when the Device has been destroyed since Create
  std::shared_ptr<Camera2D> left;
  std::shared_ptr<Camera2D> right;

  // Both cameras answer as open; what the model's own state says is not asked.
  bool CamerasOpen() const { return left && right && left->IsOpen() && right->IsOpen(); }
  // The model has been opened, its engine context exists and both cameras answer as open: a model
  // whose cameras another model opened has no maps or context of its own to work on.
  bool Opened() const { return record->opened && record->engine && CamerasOpen(); }
  Brix& Board() const { return device->Board(); }
};

// The record of a valid handle, with its device and cameras when the device is still listed; false
// when the handle is invalid.
bool FindDuet(Handle duet, DuetTarget* target);

// The record of an opened model (Opened), or false after the call's refusal: 350 "Duet is not valid!"
// for an invalid handle, 351 "Duet is not open!" for a model that is not opened.
bool OpenedDuet(const PublicCall& call, Handle duet, DuetTarget* target);

// Releases the slot of a valid handle after resetting its record, so that the next Create starts
// from an empty one.
void ReleaseDuet(Handle duet);

// Frees what an opened slot holds: the engine context, the frame buffers, the normal scratch and the
// six images and maps.
void ReleaseDuetResources(DuetImpl& record);

// Frees the frame buffers of the last 3D capture: for each HDR exposure the left then the right
// one, then the single-exposure pair.
void DeleteDuetFrameBuffers(DuetImpl& record);

}  // namespace Zelk
