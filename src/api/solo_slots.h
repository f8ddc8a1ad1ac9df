#pragma once

#include <zelk/types.h>

#include <memory>

#include "api/listed_device.h"
#include "api/public_call.h"
#include "api/solo_impl.h"
#include "camera/camera2d.h"

namespace Zelk {

// What the members of a Solo handle work on: the slot record, and the device and camera it names
// while the device is listed. The record stays usable while the handle is valid: a handle is used
// from one thread at a time, and only Destroy of the handle itself frees the slot.
struct SoloTarget {
  SoloImpl* record = nullptr;
  std::shared_ptr<ListedDevice> device;  // null when the Device has been destroyed since Create
  std::shared_ptr<Camera2D> camera;

  // The model has been opened, its engine context exists and its camera answers as open.
  bool Opened() const { return record->opened && record->engine && camera && camera->IsOpen(); }
  Brix& Board() const { return device->Board(); }
};

// The record of a valid handle, with its device and camera when the device is still listed; false
// when the handle is invalid.
bool FindSolo(Handle solo, SoloTarget* target);
// The opened model behind a handle, or false after the refusal: "Solo is not valid!" with 100, then
// "Solo is not open!" with 101.
bool OpenedSolo(const PublicCall& call, Handle solo, SoloTarget* target);

// Releases the slot of a valid handle after resetting its record, so that the next Create starts
// from an empty one.
void ReleaseSolo(Handle solo);

// Frees what an opened slot holds: the engine context, the frame buffers, the normal scratch and the
// five images and maps.
void ReleaseSoloResources(SoloImpl& record);

// Destroys the slot's encode, point, depth and confidence maps and creates them anew at `size` with
// buffers of their own, the encode map of type `image_type`. False when one of them cannot be created
// (a handle system is full or the memory cannot be had); the maps that failed are then invalid.
bool RenewSoloMaps(SoloImpl& record, ImageType::Enum image_type, Size size);

// The key prefix of the options and transformation a Solo keeps on its board: "solo_l_" for the
// left camera (index 4), "solo_r_" for the right one (index 2), null for any other index.
const char* SoloKeyPrefix(int camera_index);

}  // namespace Zelk
