#pragma once

#include <cstdint>

namespace Zelk {

// How a device's board is attached.
enum PortType : std::int32_t {
  PortType_NONE = 0,
  PortType_USB = 1,
  PortType_GIGE = 2,
};

// A set of a device's cameras, as bits.
enum CameraID : std::int32_t {
  CameraID_NONE = 0,
  CameraID_0 = 1,
  CameraID_1 = 2,
  CameraID_2 = 4,
  CameraID_Left = 1,
  CameraID_Right = 2,
  CameraID_Both = 3,
};

// Capture modes, as bits: DeviceInfo::support_capture_mode holds those a device offers.
enum CaptureMode : std::int32_t {
  CaptureMode_Fast = 1,
  CaptureMode_Normal = 2,
  CaptureMode_Ultra = 4,
  CaptureMode_Robust = 8,
  CaptureMode_AntiInterReflection = 16,
};

// Projector colours, as bits.
enum ProjectorColor : std::int32_t {
  ProjectorColor_None = 0,
  ProjectorColor_Red = 1,
  ProjectorColor_Green = 2,
  ProjectorColor_Blue = 4,
  ProjectorColor_White = 8,
};

// How strongly a capture smooths its point map.
enum SmoothnessLevel : std::int32_t {
  SmoothnessLevel_Off = 0,
  SmoothnessLevel_Weak = 1,
  SmoothnessLevel_Normal = 2,
  SmoothnessLevel_Strong = 3,
};

// A colour channel of a camera's white balance.
enum BalanceSelector : std::int32_t {
  BalanceSelector_None = 0,
  BalanceSelector_Red = 1,
  BalanceSelector_Green = 2,
  BalanceSelector_Blue = 3,
};

// Where a camera's temperature is measured.
enum CameraTempSelector : std::int32_t {
  CameraTempSelector_Camera = 0,
  CameraTempSelector_CoreBoard = 1,
  CameraTempSelector_FpgaCore = 2,
  CameraTempSelector_Framegrabberboard = 3,
  CameraTempSelector_Sensor = 4,
  CameraTempSelector_SensorBoard = 5,
};

// The part of a device whose network settings are read or changed.
enum NetworkDevice : std::int32_t {
  NetworkDevice_LightMachine = 0,  // the projector board
  NetworkDevice_LeftCamera = 1,
  NetworkDevice_RightCamera = 2,
};

// How an address is given. A camera can also be in neither mode (persistent address and DHCP both
// off); GetNetworkConfig then reads NetworkType_NONE, which SetNetworkConfig never takes.
enum NetworkType : std::int32_t {
  NetworkType_DHCP = 0,
  NetworkType_STATIC = 1,
  NetworkType_NONE = 2,
};

// A device's description, as Device::GetDeviceInfo fills it. Texts are terminated and cut to their
// field.
struct DeviceInfo {
  char name[32] = {};         // the product id
  char sn[32] = {};           // the serial number
  char factroydate[32] = {};  // the manufacture date
  char port[32] = {};         // the board's IP address; empty for a board without one
  PortType type = PortType_NONE;
  CameraID cameraid = CameraID_NONE;                   // the bits of the cameras present
  std::int32_t boardmodel = 0;                         // always 0
  bool support_duet = false;                           // both cameras are present
  ProjectorColor support_color = ProjectorColor_None;  // the bits of the colours the projector shows
  std::int32_t workingdist_near_mm = 0;
  std::int32_t workingdist_far_mm = 0;
  char firmware_version[128] = {};
  CaptureMode support_capture_mode = CaptureMode{};  // the bits of the modes the device offers
  bool support_solo = false;                         // the board holds the cameras' calibration texts
};

}  // namespace Zelk
