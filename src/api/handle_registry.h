#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "api/duet_impl.h"
#include "api/solo_impl.h"
#include "foundation/handle_system.h"

namespace Zelk {

class ListedDevice;

// The slot record of a Device handle. The slot owns the device; users take a share of it for the
// length of one operation, so a device that is destroyed or replaced meanwhile is freed only after
// them.
struct DeviceImpl {
  std::int32_t id = 0;
  std::shared_ptr<ListedDevice> device;  // null while the slot is free
};

// The slot record of a Camera handle: the Device it was created on and the camera's board index.
struct CameraImpl {
  std::int32_t id = 0;
  std::uint32_t device_slot = 0;
  std::int32_t device_id = 0;
  std::int32_t camera_index = 0;  // 4 the left camera, 2 the right one
};

// The slot record of a Projector handle: the Device it was created on.
struct ProjectorImpl {
  std::int32_t id = 0;
  std::uint32_t device_slot = 0;
  std::int32_t device_id = 0;
};

using DeviceSystem = HandleSystem<DeviceImpl, 128>;
using SoloSystem = HandleSystem<SoloImpl, 256>;
using DuetSystem = HandleSystem<DuetImpl, 128>;
using CameraSystem = HandleSystem<CameraImpl, 256>;
using ProjectorSystem = HandleSystem<ProjectorImpl, 128>;

// The process-wide state behind the handles of the device classes: the system's initialised flag and
// one handle system per class. Built when the library is loaded; at process exit, after the exit
// registry has run (SystemShutdown first), the systems are reset and the models' frame buffers freed.
// Every system is locked with its own Lock() around each use.
struct HandleRegistry {
  HandleRegistry() = default;
  ~HandleRegistry();
  HandleRegistry(const HandleRegistry&) = delete;
  HandleRegistry& operator=(const HandleRegistry&) = delete;

  std::atomic<bool> inited{false};
  DeviceSystem devices{"DeviceImplSystem"};
  SoloSystem solos;
  DuetSystem duets;
  CameraSystem cameras;
  ProjectorSystem projectors;
};

HandleRegistry& Registry();

}  // namespace Zelk
