#pragma once

#include <cstdint>
#include <string>

namespace Zelk {
namespace ZYNQPort {

enum PortType : std::int32_t { PortType_Usb = 1, PortType_GigE = 2 };

// The Ioctl command that gives a network board a static address (argument: BrixNetworkConfig*).
constexpr int kIoctlSetIp = 2;

// One board port found by listing; the key that a board object later opens.
struct PortInfo {
  char name[32] = {};  // the board's IPv4 text, or the USB name
  std::int32_t type = 0;
  char serial_num[32] = {};
  char product_id[32] = {};
  char nickname[32] = {};
  std::int32_t status = 0;
  char dna[128] = {};
  char fwversion[128] = {};
  std::int32_t left_camera_type = 0;
  char left_camera_sn[32] = {};
  std::int32_t right_camera_type = 0;
  char right_camera_sn[32] = {};
  struct Gige {
    std::int32_t method = 0;
    std::string ip;
    std::string netmask;
    std::string gateway;
    std::string mac;
    std::string interface_ip;
    std::string interface_netmask;
    std::string host_mac;
    std::string interface_name;
  } gige;
  struct Usb {
    std::string name;
    // The bus, address and port path as "bus-address-path": unambiguous where two USB names
    // can read alike (bus 1 address 12 and bus 11 address 2).
    std::string extra;
  } usb;
};

// Byte transport to a current-generation board.
class Port {
 public:
  virtual ~Port() = default;
  virtual int Open() = 0;
  virtual bool IsOpen() = 0;
  virtual int Close() = 0;
  // Fills the buffer with exactly length bytes.
  virtual int Read(std::uint8_t* buffer, std::uint32_t length) = 0;
  // Sends length bytes.
  virtual int Write(const std::uint8_t* buffer, std::uint32_t length) = 0;
  virtual int Ioctl(int command, void* argument) = 0;

 protected:
  Port() = default;
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;
};

}  // namespace ZYNQPort
}  // namespace Zelk
