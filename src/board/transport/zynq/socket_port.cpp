/*
 * Carries board traffic over one TCP connection, with Open, Close, Read and Write sharing its
 * descriptor and open flag. SocketPortCreate only builds the port, so Open must succeed before
 * bytes can move; Read and Write fail at once while no socket is held. Both loop over partial
 * transfers until the whole length is done. A failed Write reconnects through Close and Open and
 * sends once more, while a failed Read is only reported.
 */
#include "board/transport/zynq/socket_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "board/transport/brix_network_config.h"
#include "board/transport/brix_result.h"
#include "board/transport/fixed_text.h"
#include "board/transport/zynq/network_config.h"
#include "foundation/log.h"

namespace Zelk {
namespace ZYNQPort {

namespace {

// Sends every byte or reports the failure: a frame cut short would leave the board reading the
// next frame's bytes as the rest of this one. Returns the last send result (positive when whole).
ssize_t SendAll(int sock, const std::uint8_t* buffer, std::uint32_t length) {
  std::uint32_t sent = 0;
  ssize_t result = 0;
  while (sent < length) {
    // Without MSG_NOSIGNAL, writing to a connection the board has dropped would raise SIGPIPE
    // instead of returning an error that Write can act on. A partial send moves the start forward:
    // 600 of 1000 bytes sent leaves 400 for the next pass.
    result = send(sock, buffer + sent, length - sent, MSG_NOSIGNAL);
    if (result <= 0) {
      if (result < 0 && errno == EINTR) continue;
      return result;
    }
    sent += static_cast<std::uint32_t>(result);
  }
  return length == 0 ? 1 : result;
}

}  // namespace

void SleepMilliseconds(int milliseconds) {
  // Whole seconds and the rest are split because tv_nsec must stay below one second: 1500 becomes
  // 1 s and 500000000 ns.
  timespec remaining{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep puts the unslept time back into remaining, so a retry after a signal waits only for
  // what is left.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

SocketPort* SocketPortCreate(const PortInfo& info) {
  ZELK_LOG_INFO("{}", FixedText(info.name));
  if (info.type != PortType_GigE) {
    ZELK_LOG_ERROR("info.type != PortType_GigE");
    return nullptr;
  }
  return new SocketPort(info);
}

SocketPort::SocketPort(const PortInfo& port_info) : info(port_info) {
  LogRecord(spdlog::level::debug, "SocketPort", "SocketPort");
}

// PortDestroy closes first; a port deleted otherwise still closes its socket with the member.
SocketPort::~SocketPort() { LogRecord(spdlog::level::debug, "~SocketPort", ""); }

int SocketPort::Open() {
  IgnoreSigpipeOnce();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kBoardDataPort);
  const std::string target(FixedText(info.name));
  // The name must be a dotted IPv4 address, as no host name is looked up. The check comes before
  // the old socket is dropped, so a bad name leaves an existing connection as it was.
  if (inet_pton(AF_INET, target.c_str(), &address.sin_addr) != 1) {
    ZELK_LOG_ERROR("Cannot Connect the device!");
    return BrixResult_Failure;
  }
  // A second Open would otherwise leak the first connection.
  sock.Reset();
  open = false;
  sock.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int fd = sock.Get();
  ZELK_LOG_INFO("sock: {}", fd);
  if (fd < 0) return BrixResult_Failure;
  if (!SockSetTimeout(fd, 900)) {
    sock.Reset();
    return BrixResult_Failure;
  }
  bool connected = false;
  // Connecting in non-blocking mode lets select limit the wait to two seconds instead of the
  // system's much longer connect timeout.
  if (SetBlocking(fd, false)) {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
      connected = true;
    } else if (errno == EINPROGRESS) {
      fd_set writable;
      FD_ZERO(&writable);
      FD_SET(fd, &writable);
      timeval wait{2, 0};
      int pending = 0;
      socklen_t pending_size = sizeof(pending);
      // A socket also turns writable when its connect fails, so SO_ERROR must be read as well:
      // only a pending error of 0 means connected. A select result of 0 is the time-out.
      connected = select(fd + 1, nullptr, &writable, nullptr, &wait) == 1 &&
                  getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &pending_size) == 0 && pending == 0;
    }
  }
  // Read and Write expect calls that wait, so blocking mode has to come back before the socket is
  // used.
  SetBlocking(fd, true);
  if (!connected) {
    sock.Reset();
    ZELK_LOG_ERROR("Cannot Connect the device!");
    return BrixResult_Failure;
  }
  SetBoardKeepAlive(fd);
  open = true;
  return BrixResult_Success;
}

bool SocketPort::IsOpen() { return open; }

int SocketPort::Close() {
  if (sock.Get() >= 0) shutdown(sock.Get(), SHUT_RDWR);
  sock.Reset();
  open = false;
  // The board needs a moment to release the connection before it accepts the next one.
  SleepMilliseconds(700);
  return BrixResult_Success;
}

int SocketPort::Read(std::uint8_t* buffer, std::uint32_t length) {
  if (sock.Get() == -1) return BrixResult_Failure;
  std::uint32_t received = 0;
  while (received < length) {
    const ssize_t result = recvfrom(sock.Get(), buffer + received, length - received, 0, nullptr, nullptr);
    // Zero means the board closed the connection; it is reported with the same code as a time-out
    // or a receive error.
    if (result <= 0) {
      if (result < 0 && errno == EINTR) continue;
      ZELK_LOG_ERROR("recvfrom Timeout! ret:{}, errnum:{}", result, errno);
      return BrixResult_Timeout;
    }
    received += static_cast<std::uint32_t>(result);
  }
  return BrixResult_Success;
}

int SocketPort::Write(const std::uint8_t* buffer, std::uint32_t length) {
  if (sock.Get() == -1) return BrixResult_Failure;
  ssize_t result = SendAll(sock.Get(), buffer, length);
  if (result > 0) return BrixResult_Success;
  ZELK_LOG_WARN("send failed! ret:{}, errnum:{}", result, errno);
  ZELK_LOG_DEBUG("Try Reopen!");
  // A fresh connection starts the board's framing anew, so the whole frame is sent again.
  Close();
  // Together with the 700 ms inside Close, the board gets 900 ms before the new connection
  // attempt.
  SleepMilliseconds(200);
  if (Open() != BrixResult_Success) return BrixResult_Failure;
  ZELK_LOG_DEBUG("ReOpen OK");
  result = SendAll(sock.Get(), buffer, length);
  if (result > 0) return BrixResult_Success;
  ZELK_LOG_ERROR("ret : {} , errnum : {}", result, errno);
  ZELK_LOG_ERROR("send failed!");
  return BrixResult_Failure;
}

int SocketPort::Ioctl(int command, void* argument) {
  // The command is checked first because it decides what argument points to: for kIoctlSetIp it
  // must be a BrixNetworkConfig, which the cast cannot verify.
  if (command != kIoctlSetIp) return BrixResult_NotSupported;
  if (argument == nullptr) return BrixResult_Failure;
  return SetIpExchange(info, *static_cast<const BrixNetworkConfig*>(argument));
}

}  // namespace ZYNQPort
}  // namespace Zelk
