/*
 * Runs board commands as request and reply exchanges over a serial line or a TCP connection, with
 * the port's kind choosing the matching functions at each step. An exchange discards old bytes,
 * writes the encoded frame, waits for the output to drain, then feeds received chunks to a parser
 * until it reports a result. A request without a fitting answer is sent again under a new sequence
 * byte. That byte is shared by the whole process, while handle and kind live in the caller's
 * record, which must be opened first.
 */
#include "board/transport/pelto/device_port.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "board/transport/pelto/network_config.h"
#include "board/transport/pelto/serial_port.h"
#include "board/transport/pelto/socket_port.h"
#include "foundation/log.h"

namespace Zelk::Pelto {
namespace {

constexpr int kDrainPollMs = 10;
// A frame of at most 4131 bytes leaves a 921600-baud line in about 45 ms; an adapter that
// has not drained after a second is gone (unplugged adapters report failure for ever).
constexpr int kDrainPolls = 100;
constexpr int kRetryPauseMs = 500;

// Wraps from 255 to 0. It moves on after a success and before each resend, so a request that fails
// without a resend leaves it unchanged for the next one.
std::atomic<uint8_t> g_sequence{0};

void Pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// An unknown kind counts as closed whatever the handle holds, so a record left with such a kind
// cannot get past the check in SendCommand.
bool PortIsOpen(PortHandle handle, int32_t kind) {
  if (kind == kDevicePortSerial) return SerialPort_IsOpen(handle);
  if (kind == kDevicePortTcp) return SocketPort_IsOpen(handle);
  return false;
}

int PortWrite(const DevicePort& port, const uint8_t* frame, int size) {
  int written = 0;
  return port.kind == kDevicePortSerial ? SerialPort_Write(port.handle, frame, size, &written)
                                        : SocketPort_Write(port.handle, frame, size, &written);
}

// Returns at the first successful drain, otherwise sleeps and asks again. A serial line also
// reports "not drained" while another call holds its read flag, and the polling rides that out.
bool WaitForDrain(const DevicePort& port, bool first_send) {
  for (int poll = 0; poll < kDrainPolls; ++poll) {
    const bool drained = port.kind == kDevicePortSerial ? SerialPort_Drain(port.handle) : SocketPort_Drain(port.handle);
    if (drained) return true;
    Pause(kDrainPollMs);
    const char* text = port.kind == kDevicePortSerial ? "Waitting Drain SerialPort" : "Waitting Drain SocketPort";
    LogRecord(spdlog::level::warn, "SendCommand", first_send ? fmt::format("{}\n", text) : std::string(text));
  }
  return false;
}

// The result is tested first because the reply has meaning only after a successful receive. A
// non-zero status or the type of another command counts as no answer.
bool ReplyAnswers(int result, const ReplyFrame& reply, uint8_t reply_type) {
  return result == BrixResult_Success && reply.status == 0 && reply.type == reply_type;
}

}  // namespace

uint8_t CurrentCommandSequence() { return g_sequence.load(); }

BrixResult DevicePort_Open(DevicePort* port, const void* description, int kind) {
  if (port == nullptr) return BrixResult_Failure;
  // A record reopened while still open would otherwise leave its old line or connection
  // held for the rest of the process.
  if (port->handle != 0 && DevicePort_IsOpen(port)) DevicePort_Close(port);
  // Cleared before the checks below, so that an open that fails leaves the record closed.
  port->handle = 0;
  if (kind != kDevicePortSerial && kind != kDevicePortTcp) {
    port->kind = kind;
    return BrixResult_NotConnected;
  }
  if (description == nullptr) return BrixResult_IoError;
  PortHandle handle = 0;
  if (kind == kDevicePortSerial) {
    const SerialPortSettings settings{921600, 8, 0, 1, 0, 500};
    handle = SerialPort_Open(static_cast<const SerialPortInfo*>(description), settings);
  } else {
    // A SocketScanInfo begins with the board's address text.
    char ip[sizeof(SocketScanInfo::ip)];
    std::memcpy(ip, static_cast<const SocketScanInfo*>(description)->ip, sizeof(ip));
    ip[sizeof(ip) - 1] = '\0';
    handle = SocketPort_Open(ip);
  }
  // This also catches a failed open: handle 0 names no slot, because slot numbers start at 1.
  if (!PortIsOpen(handle, kind)) return BrixResult_IoError;
  port->handle = handle;
  port->kind = kind;
  return BrixResult_Success;
}

bool DevicePort_IsOpen(const DevicePort* port) { return port != nullptr && PortIsOpen(port->handle, port->kind); }

BrixResult DevicePort_Close(DevicePort* port) {
  if (port == nullptr) return BrixResult_Success;
  int rc = 0;
  if (port->kind == kDevicePortSerial) {
    rc = SerialPort_Close(&port->handle);
  } else if (port->kind == kDevicePortTcp) {
    rc = SocketPort_Close(&port->handle);
  }
  return rc != 0 ? BrixResult_NotConnected : BrixResult_Success;
}

BrixResult ReceiveFrame(PortHandle handle, int32_t kind, ReplyFrame* frame) {
  if (!PortIsOpen(handle, kind) || frame == nullptr) return BrixResult_NotConnected;
  ReplyFrameParser parser(frame);
  uint8_t buffer[kCommandPayloadCapacity];
  for (;;) {
    int count = 0;
    int rc = 0;
    if (kind == kDevicePortSerial) {
      // A serial read waits until it has the full length asked for, so only the bytes already
      // waiting are requested. With none waiting the length becomes 1, and the read sleeps until a
      // first byte arrives or the time-out ends it.
      int wanted = SerialPort_Available(handle);
      if (wanted < 1) wanted = 1;
      if (wanted > kCommandPayloadCapacity) wanted = kCommandPayloadCapacity;
      rc = SerialPort_Read(handle, buffer, wanted, &count);
      if (rc == SERIALPORT_ERROR_TIMEOUT) return BrixResult_Timeout;
      if (rc == SERIALPORT_ERROR_INVALID) return BrixResult_NotConnected;
      if (rc != SERIALPORT_OK) return BrixResult_IoError;
    } else {
      rc = SocketPort_Read(handle, buffer, kCommandPayloadCapacity, &count);
      if (rc == SOCKETPORT_ERROR_TIMEOUT) return BrixResult_Timeout;
      if (rc == SOCKETPORT_ERROR_INVALID) return BrixResult_NotConnected;
      if (rc != SOCKETPORT_OK) return BrixResult_IoError;
    }
    if (count <= 0) continue;
    const int result = parser.Feed(buffer, count, nullptr);
    if (result != ReplyFrameParser::kNeedMore) return static_cast<BrixResult>(result);
  }
}

BrixResult SendCommand(DevicePort* port, CommandResponse* response, CommandRequest request) {
  if (port == nullptr || !DevicePort_IsOpen(port)) return BrixResult_NotConnected;
  if (response == nullptr) return BrixResult_Failure;
  if (request.length > kCommandPayloadCapacity) return BrixResult_Overflow;
  // Bytes left from an earlier exchange would otherwise be parsed as the start of this reply.
  if (port->kind == kDevicePortSerial) {
    SerialPort_Flush(port->handle);
  } else {
    SocketPort_Flush(port->handle);
  }

  const uint8_t type = static_cast<uint8_t>(request.id & 0xFF);
  const uint8_t reply_type = static_cast<uint8_t>((request.id | kReplyTypeBit) & 0xFF);
  uint8_t frame[kFrameCapacity];
  const int size = EncodeCommandFrame(type, g_sequence.load(), request.payload, request.length, frame, sizeof(frame));
  if (PortWrite(*port, frame, size) != 0) return BrixResult_IoError;
  if (!WaitForDrain(*port, true)) return BrixResult_IoError;

  ReplyFrame reply;
  int result = ReceiveFrame(port->handle, port->kind, &reply);
  // A board that does not know a command with an id above 16 is not asked again. For ids up to 16
  // the refusal falls through to the resend loop, as does an ordinary failure.
  if (result == BrixResult_Success && reply.status == BrixResult_NotSupported) {
    ZELK_LOG_INFO("msg id NotSupported !! {}", request.id);
    if (request.id > 16) return BrixResult_NotSupported;
  } else if (result == BrixResult_Success && reply.status == BrixResult_InitFailed) {
    ZELK_LOG_INFO(" result DeviceInitFailed !!");
    return BrixResult_InitFailed;
  }

  // With three retries the frame goes out at most four times, which is the 4 in the warning below.
  for (int retry = 0; retry < kCommandRetries && !ReplyAnswers(result, reply, reply_type); ++retry) {
    Pause(kRetryPauseMs);
    // fetch_add returns the old value, so one is added to get the new one: after 255 the sum is
    // 256 and the cast makes it 0.
    const uint8_t sequence = static_cast<uint8_t>(g_sequence.fetch_add(1) + 1);
    SetFrameSequence(frame, size, sequence);
    if (PortWrite(*port, frame, size) != 0) return BrixResult_IoError;
    if (!WaitForDrain(*port, false)) return BrixResult_IoError;
    result = ReceiveFrame(port->handle, port->kind, &reply);
  }
  // The transport's own failure is reported first, then a reply of the wrong type, and last the
  // status sent by the board.
  if (!ReplyAnswers(result, reply, reply_type)) {
    if (result != BrixResult_Success) {
      ZELK_LOG_WARN("Device respond not OK after {0} times trying. ReturnStatus {1}", 4, result);
      return static_cast<BrixResult>(result);
    }
    if (reply.type != reply_type) {
      ZELK_LOG_ERROR("resMsgImpl.type {}  msg.type {}\n", reply.type, request.id);
      return BrixResult_BadData;
    }
    return static_cast<BrixResult>(reply.status);
  }
  response->reserved = 0;
  response->length = reply.length;
  std::memcpy(response->payload, reply.payload, reply.length);
  g_sequence.fetch_add(1);
  return BrixResult_Success;
}

}  // namespace Zelk::Pelto
