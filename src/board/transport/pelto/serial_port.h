#pragma once

#include <cstdint>

#include "board/transport/pelto/port_handle.h"

namespace Zelk::Pelto {

// One listed USB-serial device.
struct SerialPortInfo {
  char name[17];          // device path, at most 16 characters
  char description[128];  // the adapter's USB serial-number text; empty when unknown
  int32_t vendor_id;      // 0 when unknown
  int32_t product_id;     // 0 when unknown
};

struct SerialPortSettings {
  uint32_t baud_rate;     // 9600, 38400, 57600, 115200 or 921600; anything else 115200
  uint32_t data_bits;     // 5 to 8; anything else 8
  uint32_t parity;        // 0 none, 1 odd, 2 even; anything else none
  uint32_t stop_bits;     // 2 or 3 two stop bits, anything else one
  uint32_t flow_control;  // 0 none, 1 XON/XOFF, 2 RTS/CTS; anything else none
  uint32_t timeout_ms;    // limit of one read or write; 0 waits without limit
};

constexpr int kSerialPortSlots = 32;

// Results of the serial manager.
constexpr int SERIALPORT_OK = 0;
constexpr int SERIALPORT_ERROR_OPEN = -1;
constexpr int SERIALPORT_ERROR_INVALID = -2;
constexpr int SERIALPORT_ERROR_IO = -3;
constexpr int SERIALPORT_ERROR_TIMEOUT = -4;
constexpr int SERIALPORT_ERROR_BUSY = -5;
constexpr int SERIALPORT_ERROR_NOT_FOUND = -6;

// Lists "/dev/ttyUSB*" with the USB ids and serial text of each adapter from sysfs.
// 0, or -6 when no such device exists (count 0).
int SerialPort_Scan(SerialPortInfo* infos, int capacity, int* count);

// Opens the line in raw mode; a device already open is shared and gets the same handle.
// 0 on failure.
PortHandle SerialPort_Open(const SerialPortInfo* info, SerialPortSettings settings);

// 0, -2 or -3. While other users share the line only this caller's handle is zeroed.
int SerialPort_Close(PortHandle* handle);

int SerialPort_Read(PortHandle handle, uint8_t* buffer, int length, int* count);
int SerialPort_Write(PortHandle handle, const uint8_t* data, int length, int* count);
bool SerialPort_IsOpen(PortHandle handle);
int SerialPort_Flush(PortHandle handle);
bool SerialPort_Drain(PortHandle handle);
int SerialPort_Available(PortHandle handle);
bool SerialPort_IsValid(PortHandle handle);

}  // namespace Zelk::Pelto
