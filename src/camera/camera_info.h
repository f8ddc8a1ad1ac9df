#pragma once

#include <cstdint>
#include <string>

namespace Zelk {

enum CameraManufacturer : std::int32_t {
  CameraManufacturer_Basler = 1,
  CameraManufacturer_Hikvision = 2,
  CameraManufacturer_Daheng = 3,
};

enum CameraPortType : std::int32_t {
  CameraPortType_USB3 = 1,
  CameraPortType_GigE = 2,
};

// One 2D camera's description, copied by value with its texts: the board's description holds four,
// the acquisition object one per camera, every camera object its own.
struct CameraInfo {
  std::int32_t index = 0;         // the camera's bit on the board: 4 the left camera, 2 the right camera
  std::int32_t manufacturer = 0;  // 1 Basler, 2 Hikvision, 3 Daheng
  std::int32_t port_type = 0;     // 1 USB3, 2 GigE, 0 when a listing cannot tell
  std::string serial_number;      // how Open finds the device
  std::string model_name;         // filled where a camera listing reports it; empty from a board's description
};

inline bool operator==(const CameraInfo& a, const CameraInfo& b) {
  return a.index == b.index && a.manufacturer == b.manufacturer && a.port_type == b.port_type &&
         a.serial_number == b.serial_number && a.model_name == b.model_name;
}
inline bool operator!=(const CameraInfo& a, const CameraInfo& b) { return !(a == b); }

}  // namespace Zelk
