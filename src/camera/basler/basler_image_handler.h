#pragma once

#include <pylon/BaslerUniversalInstantCamera.h>

#include <atomic>
#include <cstdint>

#include "camera/camera_config.h"

namespace Pylon {

// Files every frame a Basler camera sends into its grab state, on pylon's grab-loop thread. What it
// does with a frame depends on its trigger mode: drop it (idle), store the single capture or the next
// frame of a burst at its arrival position in the caller's buffer, or only count it. It holds the
// grab-state mutex for the whole frame; the camera object owns the grab state and the buffer cell
// (the address of the caller's buffer), which outlive the handler.
class CSaveImageHandler : public CBaslerUniversalImageEventHandler {
 public:
  CSaveImageHandler(Zelk::CameraConfig* config, std::uint8_t** buffer_cell);

  void OnImageGrabbed(CBaslerUniversalInstantCamera& camera, const CBaslerUniversalGrabResultPtr& result) override;

  // Changed only under the grab-state mutex.
  std::atomic<Zelk::TriggerMode> m_trigger_mode{Zelk::TriggerMode_Idle};

 private:
  // Lists a frame that did not arrive whole at the next position; a grab it completes moves the frame
  // start past the burst.
  void FileLostFrame(const CBaslerUniversalGrabResultPtr& result);
  // Writes the frame at `index` in the requested layout; false when it cannot.
  bool Store(const CBaslerUniversalGrabResultPtr& result, int index);

  Zelk::CameraConfig* const m_config;
  std::uint8_t** const m_buffer_cell;
};

}  // namespace Pylon
