#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Zelk::Sim {

// What a camera is as a device, beside its optics: what a vendor SDK lists and opens. The camera
// simulator builds its features, memory and state from it.

enum class UsbLink { Usb3, Usb2 };

// GigE addressing as the camera holds it: the address in use, how it gets one at power-up, the
// persistent address it keeps for that, and the host interface it is wired to.
struct IpConfiguration {
  std::string ip = "192.0.2.10";
  std::string netmask = "255.255.255.0";
  std::string gateway = "192.0.2.1";
  std::string mac = "02:00:00:00:10:01";
  bool persistent = true;  // the persistent address at power-up
  bool dhcp = false;
  std::string persistent_ip = "192.0.2.10";
  std::string persistent_netmask = "255.255.255.0";
  std::string persistent_gateway = "192.0.2.1";
  std::string interface_ip = "192.0.2.1";
  std::string interface_netmask = "255.255.255.0";
  std::string interface_name = "zk0";
};

// Steps and limits of the region of interest; the maximum is the sensor size.
struct RoiSteps {
  int offset_x = 8;
  int offset_y = 2;
  int width = 16;
  int height = 2;
  int width_min = 32;
  int height_min = 16;
};

// A change to one feature of the standard table, or a feature of its own. Only what is given
// changes; "kind" is needed for a feature the table does not hold.
struct FeatureOverride {
  std::string name;
  std::optional<std::string> kind;  // "int", "float", "bool", "enum", "command", "string"
  std::optional<double> value;      // int, float, bool (0/1)
  std::optional<std::string> text;  // enum entry or string value
  std::optional<double> min;
  std::optional<double> max;
  std::optional<double> increment;
  std::optional<bool> refuse;     // every write is refused
  std::optional<bool> available;  // false: the camera does not have the feature
  std::optional<bool> writable;
  std::vector<std::pair<std::string, int64_t>> entries;  // enumeration entries, replacing the table's
};

// A fault the camera shows once. Frame faults strike at the given accepted trigger edge, counted
// from 1 since the camera was opened; feature faults at the next access of that feature; link and
// ownership faults at the next open.
struct FaultPlan {
  std::string kind;  // "incomplete", "missing", "late", "extra", "counter_reset", "disconnect",
                     // "refuse_feature", "missing_feature", "usb2", "occupied"
  int edge = 1;
  std::string feature;
  int delay_ms = 300;  // "late": how much later than due
};

// Bytes of user memory at an address when the camera is built.
struct MemoryContent {
  uint64_t address = 0;
  std::vector<uint8_t> bytes;
};

// What the camera's frames show: the rendered scene, or a stamp of pattern index and frame
// counter (see sim/camera_sdk/common/sim_frame.h).
enum class FrameContent { Scene, Stamp };

struct CameraDevice {
  int manufacturer = 2;  // 1 Basler, 2 Hikvision, 3 Daheng
  int port_type = 1;     // 1 USB3, 2 GigE
  int board_index = 0;   // its bit on the board: 4 left, 2 right; 0 = by position (first 4, second 2)
  std::string model_name = "SIM-CAM";
  std::string vendor_name;  // empty: the manufacturer's usual name
  bool colour = false;      // Bayer RG 8 when true, Mono 8 otherwise
  RoiSteps roi;
  std::vector<FeatureOverride> features;
  uint64_t user_memory_size = 0x401000;  // bytes from address 0
  std::vector<MemoryContent> user_memory;
  std::string owner;  // held by another process when not empty
  bool connected = true;
  UsbLink usb_link = UsbLink::Usb3;
  IpConfiguration ip;
  std::string trigger_line = "Line0";  // the "TriggerSource" entry the board's cable is wired to
  int readout_us = 1000;               // from the end of the exposure to the frame's delivery
  FrameContent frames = FrameContent::Scene;
  std::vector<FaultPlan> faults;
};

}  // namespace Zelk::Sim
