#pragma once

#include <cstdint>
#include <string>

namespace Zelk {

// One 2D camera's description, copied by value with its texts.
struct CameraInfo {
  std::int32_t index = 0;         // 4 the left camera, 2 the right camera
  std::int32_t manufacturer = 0;  // 1 Basler, 2 Hikvision, 3 Daheng
  std::int32_t port_type = 0;     // 1 USB3, 2 GigE
  std::string serial_number;
  std::string second_text;
};

}  // namespace Zelk
