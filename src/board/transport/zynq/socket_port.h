#pragma once

#include <cstdint>

#include "board/transport/zynq/port.h"

namespace Zelk {
namespace ZYNQPort {

// TCP connection to a network board's data port.
class SocketPort : public Port {
 public:
  explicit SocketPort(const PortInfo& port_info);
  ~SocketPort() override;

  int Open() override;
  bool IsOpen() override;
  int Close() override;
  int Read(std::uint8_t* buffer, std::uint32_t length) override;
  int Write(const std::uint8_t* buffer, std::uint32_t length) override;
  int Ioctl(int command, void* argument) override;

  PortInfo info;
  int sock = -1;
  bool open = false;
};

constexpr std::uint16_t kBoardDataPort = 1235;

// A closed TCP port for a network PortInfo; null for any other type.
SocketPort* SocketPortCreate(const PortInfo& info);

// Sets both the receive and the send time-out of a socket; the value must stay below 1000 ms.
bool SockSetTimeout(int sock, int timeout_ms);

// Writes to a board whose connection broke must fail as a result, not kill the process:
// SIGPIPE is ignored from the first network use on.
void IgnoreSigpipeOnce();

// Sleeps the whole duration even when signals interrupt it.
void SleepMilliseconds(int milliseconds);

}  // namespace ZYNQPort
}  // namespace Zelk
