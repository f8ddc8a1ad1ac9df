/*
 * Holds a device's board pointer and its one or two cameras, stored by camera index together with
 * their info and buffer. Lookups of an index that is not stored give null instead of adding an
 * entry.
 */
#include "acquisition/idevice.h"

#include <utility>

namespace Zelk {

IDevice::IDevice(Brix* brix, std::shared_ptr<Camera2D> camera, const CameraInfo& info) : m_brix(brix) {
  // The buffer slot starts out empty.
  m_camera_map.emplace(info.index, CameraEntry{info, std::move(camera), nullptr});
}

IDevice::IDevice(Brix* brix, std::shared_ptr<Camera2D> left_camera, const CameraInfo& left_info,
                 std::shared_ptr<Camera2D> right_camera, const CameraInfo& right_info)
    : m_brix(brix) {
  m_camera_map.emplace(left_info.index, CameraEntry{left_info, std::move(left_camera), nullptr});
  // emplace keeps an existing entry, so the two infos need different indices for both cameras to
  // be stored.
  m_camera_map.emplace(right_info.index, CameraEntry{right_info, std::move(right_camera), nullptr});
}

// The thread pool goes first (its workers are joined), then the cameras and their buffers; the
// board belongs to the device slot.
IDevice::~IDevice() = default;

std::shared_ptr<Camera2D> IDevice::GetCamera(int index) {
  const auto found = m_camera_map.find(index);
  return found != m_camera_map.end() ? found->second.camera : nullptr;
}

int IDevice::CloseBrix() { return m_brix != nullptr ? m_brix->Close() : BrixResult_Failure; }

bool IDevice::HasTwoCameras() { return m_camera_map.count(kLeftCamera) != 0 && m_camera_map.count(kRightCamera) != 0; }

// Moves ownership to the caller; the entry stays in the map with a null buffer, so a second call
// returns null.
std::unique_ptr<Buffer> IDevice::TakeBuffer(int index) {
  const auto found = m_camera_map.find(index);
  return found != m_camera_map.end() ? std::move(found->second.buffer) : nullptr;
}

// Closes only the left and right index and keeps the entries, so GetCamera still returns the
// closed cameras.
void IDevice::CloseCameras() {
  for (const int index : {kLeftCamera, kRightCamera}) {
    const std::shared_ptr<Camera2D> camera = GetCamera(index);
    if (camera) camera->Close();
  }
}

}  // namespace Zelk
