#pragma once

#include <MvCameraControl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "sim/camera_sdk/common/frame_queue.h"
#include "sim/camera_sdk/common/sim_camera.h"

namespace Zelk::Sim::Hik {

// What a handle of this layer stands for: one rig camera, opened by the handle as its own owner, with
// the frame buffers the SDK keeps for it until they are fetched.
struct MvDevice {
  MvDevice(std::shared_ptr<SimCamera> sim_camera, unsigned int transport, std::string owner_name);

  const std::shared_ptr<SimCamera> camera;
  const unsigned int layer;  // MV_GIGE_DEVICE or MV_USB_DEVICE
  const std::string owner;
  std::atomic<bool> open{false};
  std::atomic<bool> grabbing{false};
  FrameQueue queue;

  // The gamma the SDK's Bayer conversion applies for this handle.
  std::mutex settings_mutex;
  double bayer_gamma = 1.0;
};

// Handles are keys into the layer's table of devices, so a destroyed or foreign handle is refused
// rather than followed. Null when `handle` names no device.
std::shared_ptr<MvDevice> FindDevice(void* handle);
// A new handle for the camera; the device starts closed.
void* AddDevice(std::shared_ptr<SimCamera> camera, unsigned int layer);
// Closes the device when it is open and forgets the handle; false when it names no device.
bool RemoveDevice(void* handle);

// The device behind `handle` when it is open; the status that refuses the call otherwise.
int UsableDevice(void* handle, std::shared_ptr<MvDevice>* device);

// A GigE camera sends HB-compressed frames while its "ImageCompressionMode" is "HB".
bool SendsHb(MvDevice& device);

// Loads the rig on first use and gives the rig's Hikvision cameras this SDK's own features.
bool PrepareCameras();

}  // namespace Zelk::Sim::Hik
