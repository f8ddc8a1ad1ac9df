#pragma once

#include <cstdint>

#include "board/transport/posix_socket.h"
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
  UniqueFd sock;
  bool open = false;
};

constexpr std::uint16_t kBoardDataPort = 1235;

// A closed TCP port for a network PortInfo; null for any other type.
SocketPort* SocketPortCreate(const PortInfo& info);

// Sleeps the whole duration even when signals interrupt it.
void SleepMilliseconds(int milliseconds);

}  // namespace ZYNQPort
}  // namespace Zelk
