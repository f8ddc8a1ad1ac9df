#pragma once

#include <cstdint>

#include "board/transport/brix_result.h"
#include "board/transport/pelto/command_frame.h"
#include "board/transport/pelto/port_handle.h"

namespace Zelk::Pelto {

constexpr int32_t kDevicePortSerial = 0;
constexpr int32_t kDevicePortTcp = 1;
constexpr int kCommandRetries = 3;

// Hides whether a device is reached over a serial line or TCP.
struct DevicePort {
  uint32_t sector_size = 4096;  // largest data chunk of the device's file commands
  PortHandle handle = 0;        // 0 when closed
  int32_t kind = kDevicePortSerial;
};

// Opens the port described by a SerialPortInfo (kind 0, 921600 baud 8N1, 500 ms) or a
// SocketScanInfo (kind 1). A handle still open in the record is closed first.
BrixResult DevicePort_Open(DevicePort* port, const void* description, int kind);
bool DevicePort_IsOpen(const DevicePort* port);
BrixResult DevicePort_Close(DevicePort* port);

// Sends one request and waits for its reply, retrying up to three times 500 ms apart.
BrixResult SendCommand(DevicePort* port, CommandResponse* response, CommandRequest request);

// Reads one reply frame off the port.
BrixResult ReceiveFrame(PortHandle handle, int32_t kind, ReplyFrame* frame);

// The process-wide sequence byte that the next request carries.
uint8_t CurrentCommandSequence();

}  // namespace Zelk::Pelto
