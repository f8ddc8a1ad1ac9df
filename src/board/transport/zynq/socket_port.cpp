#include "board/transport/zynq/socket_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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

bool sigpipe_ignored = false;

bool SetBlocking(int sock, bool blocking) {
  const int flags = fcntl(sock, F_GETFL, 0);
  if (flags < 0) return false;
  return fcntl(sock, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

// Sends every byte or reports the failure: a frame cut short would leave the board reading the
// next frame's bytes as the rest of this one. Returns the last send result (positive when whole).
ssize_t SendAll(int sock, const std::uint8_t* buffer, std::uint32_t length) {
  std::uint32_t sent = 0;
  ssize_t result = 0;
  while (sent < length) {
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

void IgnoreSigpipeOnce() {
  if (!sigpipe_ignored) {
    std::signal(SIGPIPE, SIG_IGN);
    sigpipe_ignored = true;
  }
}

void SleepMilliseconds(int milliseconds) {
  timespec remaining{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

bool SockSetTimeout(int sock, int timeout_ms) {
  timeval timeout{0, static_cast<suseconds_t>(timeout_ms) * 1000};
  return setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) == 0 &&
         setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout)) == 0;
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

SocketPort::~SocketPort() {
  LogRecord(spdlog::level::debug, "~SocketPort", "");
  // PortDestroy closes first; this only keeps a port deleted otherwise from leaking its socket.
  if (sock >= 0) close(sock);
}

int SocketPort::Open() {
  IgnoreSigpipeOnce();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kBoardDataPort);
  const std::string target(FixedText(info.name));
  if (inet_pton(AF_INET, target.c_str(), &address.sin_addr) != 1) {
    ZELK_LOG_ERROR("Cannot Connect the device!");
    return BrixResult_Failure;
  }
  // A second Open would otherwise leak the first connection.
  if (sock >= 0) close(sock);
  open = false;
  sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ZELK_LOG_INFO("sock: {}", sock);
  if (sock < 0) return BrixResult_Failure;
  timeval timeout{0, 900000};
  if (setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) != 0 ||
      setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout)) != 0) {
    close(sock);
    sock = -1;
    return BrixResult_Failure;
  }
  bool connected = false;
  if (SetBlocking(sock, false)) {
    if (connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
      connected = true;
    } else if (errno == EINPROGRESS) {
      fd_set writable;
      FD_ZERO(&writable);
      FD_SET(sock, &writable);
      timeval wait{2, 0};
      int pending = 0;
      socklen_t pending_size = sizeof(pending);
      connected = select(sock + 1, nullptr, &writable, nullptr, &wait) == 1 &&
                  getsockopt(sock, SOL_SOCKET, SO_ERROR, &pending, &pending_size) == 0 && pending == 0;
    }
  }
  SetBlocking(sock, true);
  if (!connected) {
    close(sock);
    sock = -1;
    ZELK_LOG_ERROR("Cannot Connect the device!");
    return BrixResult_Failure;
  }
  int on = 1, idle = 3, interval = 5, probes = 3;
  setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
  setsockopt(sock, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle));
  setsockopt(sock, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval));
  setsockopt(sock, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof(probes));
  open = true;
  return BrixResult_Success;
}

bool SocketPort::IsOpen() { return open; }

int SocketPort::Close() {
  if (sock >= 0) {
    shutdown(sock, SHUT_RDWR);
    close(sock);
  }
  sock = -1;
  open = false;
  // The board needs a moment to release the connection before it accepts the next one.
  SleepMilliseconds(700);
  return BrixResult_Success;
}

int SocketPort::Read(std::uint8_t* buffer, std::uint32_t length) {
  if (sock == -1) return BrixResult_Failure;
  std::uint32_t received = 0;
  while (received < length) {
    const ssize_t result = recvfrom(sock, buffer + received, length - received, 0, nullptr, nullptr);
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
  if (sock == -1) return BrixResult_Failure;
  ssize_t result = SendAll(sock, buffer, length);
  if (result > 0) return BrixResult_Success;
  ZELK_LOG_WARN("send failed! ret:{}, errnum:{}", result, errno);
  ZELK_LOG_DEBUG("Try Reopen!");
  // A fresh connection starts the board's framing anew, so the whole frame is sent again.
  Close();
  SleepMilliseconds(200);
  if (Open() != BrixResult_Success) return BrixResult_Failure;
  ZELK_LOG_DEBUG("ReOpen OK");
  result = SendAll(sock, buffer, length);
  if (result > 0) return BrixResult_Success;
  ZELK_LOG_ERROR("ret : {} , errnum : {}", result, errno);
  ZELK_LOG_ERROR("send failed!");
  return BrixResult_Failure;
}

int SocketPort::Ioctl(int command, void* argument) {
  if (command != kIoctlSetIp) return BrixResult_NotSupported;
  if (argument == nullptr) return BrixResult_Failure;
  return SetIpExchange(info, *static_cast<const BrixNetworkConfig*>(argument));
}

}  // namespace ZYNQPort
}  // namespace Zelk
