#pragma once

#include <memory>

#include "acquisition/idevice.h"
#include "support/board_double.h"
#include "support/triggered_camera_double.h"

namespace Zelk {
namespace Testing {

// A camera double for board output `index` (4 left, 2 right).
inline std::shared_ptr<TriggeredCameraDouble> MakeCameraDouble(int index, int width = 8, int height = 6,
                                                               bool colour = false, int manufacturer = 1) {
  CameraInfo info;
  info.index = index;
  info.manufacturer = manufacturer;
  info.port_type = 1;
  info.serial_number = index == 4 ? "L0001" : "R0001";
  return std::make_shared<TriggeredCameraDouble>(info, colour, width, height);
}

// A device built from doubles, open: a board whose trigger output drives the cameras, and the
// IDevice over them. Either camera may be left out (not both). `time_scale` shortens every exposure
// the board and the cameras play out.
struct DoubleRig {
  DoubleRig(std::shared_ptr<TriggeredCameraDouble> left_camera, std::shared_ptr<TriggeredCameraDouble> right_camera,
            double time_scale = 0.05)
      : left(std::move(left_camera)), right(std::move(right_camera)) {
    board.time_scale = time_scale;
    board.Open();
    for (TriggeredCameraDouble* camera : {left.get(), right.get()}) {
      if (camera == nullptr) continue;
      camera->time_scale = time_scale;
      camera->Open();
      board.Attach(camera->GetCameraInfo().index, camera);
    }
    if (left && right) {
      device = std::make_unique<IDevice>(&board, left, left->GetCameraInfo(), right, right->GetCameraInfo());
    } else {
      const auto& only = left ? left : right;
      device = std::make_unique<IDevice>(&board, only, only->GetCameraInfo());
    }
  }

  // Declared so that the device goes first, then the board (whose sequence thread calls the
  // cameras), then the cameras.
  std::shared_ptr<TriggeredCameraDouble> left;
  std::shared_ptr<TriggeredCameraDouble> right;
  BoardDouble board;
  std::unique_ptr<IDevice> device;
};

// Two cameras of the default size on one board.
inline DoubleRig DuetRig(double time_scale = 0.05) {
  return DoubleRig(MakeCameraDouble(4), MakeCameraDouble(2), time_scale);
}

}  // namespace Testing
}  // namespace Zelk
