#pragma once

#include <cstdint>

#include "board/transport/pelto/port_handle.h"

namespace Zelk::Pelto {

constexpr int kSocketPortSlots = 128;
constexpr uint16_t kCommandPort = 1235;

// Results of the older TCP manager: 0 success, -1 failure, -2 invalid handle or slot not
// open, -3 partial write, -4 time-out or nothing found.
constexpr int SOCKETPORT_OK = 0;
constexpr int SOCKETPORT_ERROR = -1;
constexpr int SOCKETPORT_ERROR_INVALID = -2;
constexpr int SOCKETPORT_ERROR_PARTIAL = -3;
constexpr int SOCKETPORT_ERROR_TIMEOUT = -4;

// Connects to the board's IPv4 text on port 1235; 0 on failure or when the board is
// already open in another slot.
PortHandle SocketPort_Open(const char* ip);
int SocketPort_Close(PortHandle* handle);
bool SocketPort_IsOpen(PortHandle handle);
// One receive of at most size bytes; it may deliver fewer.
int SocketPort_Read(PortHandle handle, uint8_t* buffer, int size, int* count);
int SocketPort_Write(PortHandle handle, const uint8_t* data, int length, int* count);
// Sent data counts as drained at once.
bool SocketPort_Drain(PortHandle handle);
bool SocketPort_IsValid(PortHandle handle);
int SocketPort_Flush(PortHandle handle);
int SocketPort_Available(PortHandle handle);

}  // namespace Zelk::Pelto
