#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "board/transport/zynq/port.h"

namespace Zelk {

// One board message: a JSON object and a binary block of up to 65535 bytes.
struct ProtocolMessage {
  ProtocolMessage();
  ~ProtocolMessage();
  ProtocolMessage(const ProtocolMessage&) = delete;
  ProtocolMessage& operator=(const ProtocolMessage&) = delete;

  nlohmann::json json;
  std::uint8_t* data = nullptr;
  std::uint16_t len = 0;
};

// The JSON protocol endpoint of one board, over a port its owner sets and opens.
class Protocol {
 public:
  Protocol();
  ~Protocol();
  Protocol(const Protocol&) = delete;
  Protocol& operator=(const Protocol&) = delete;

  // Frames and writes the message: 0, 1 port not open, 3 JSON not writable, 4 write failed,
  // 9 message beyond the frame limits.
  int Send(ProtocolMessage& message);
  // Reads one frame: the reply's "int_Result", or 1, 3 or the port's code.
  int Receive(ProtocolMessage& message);
  // One request/response exchange with a fresh tag, up to three attempts on time-outs.
  int SendAndReceive(ProtocolMessage& request, ProtocolMessage& reply);

  ZYNQPort::Port* port = nullptr;
  std::unique_ptr<std::uint8_t[]> send_buffer;
  std::unique_ptr<std::uint8_t[]> recv_buffer;
  std::uint16_t sequence = 0;

 private:
  // Reads one frame into the message; 0 when it held a JSON object.
  int ReceiveFrame(ProtocolMessage& message);
  // The JSON text of the last frame read, as it arrived, for the log.
  std::string last_text_;
};

}  // namespace Zelk
