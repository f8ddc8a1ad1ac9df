#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/transport/ring_buffer.h"
#include "board/transport/zynq/port.h"

struct libusb_device_handle;

namespace Zelk {

// The boards' USB identity; the vendor id is a build setting (ZELK_USB_VENDOR_ID).
std::uint16_t BoardUsbVendorId();
constexpr std::uint16_t kBoardUsbProductId = 0x0100;
constexpr int kBoardUsbConfiguration = 2;
constexpr int kBoardUsbInterface = 0;
constexpr unsigned char kBoardUsbEndpointOut = 0x01;
constexpr unsigned char kBoardUsbEndpointIn = 0x81;

// "USB" + bus + address (decimal) + each port-path element as two uppercase hex digits.
std::string UsbPortName(int bus, int address, const std::uint8_t* path, int path_length);
// The same elements with separators, which no two devices share.
std::string UsbPortIdentity(int bus, int address, const std::uint8_t* path, int path_length);

namespace ZYNQPort {

// USB bulk transport to a board; received bytes wait in a ring until read.
class UsbPort : public Port {
 public:
  explicit UsbPort(const PortInfo& info);
  ~UsbPort() override;

  int Open() override;
  bool IsOpen() override;
  int Close() override;
  int Read(std::uint8_t* buffer, std::uint32_t length) override;
  int Write(const std::uint8_t* buffer, std::uint32_t length) override;
  // Addresses cannot be set over USB: every command does nothing and returns 0.
  int Ioctl(int command, void* argument) override;

  libusb_device_handle* handle = nullptr;
  std::string port_name;
  std::string port_identity;  // empty when the PortInfo did not come from a listing
  RingBuffer* ring = nullptr;
  bool open = false;
};

// A closed USB port for a USB PortInfo; null for any other type.
UsbPort* UsbPortCreate(const PortInfo& info);

}  // namespace ZYNQPort

// The boards on the USB buses; the vector is emptied first.
int ListUsbPort(std::vector<ZYNQPort::PortInfo>& ports);

}  // namespace Zelk
