/*
 * Wraps the descriptor and socket calls shared by the board connections: ownership, blocking mode,
 * time-outs, keep-alive, and the limits and per-port locking of UDP exchanges.
 */
#include "board/transport/posix_socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <mutex>

namespace Zelk {

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

bool SetBlocking(int fd, bool blocking) {
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  return fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

bool SockSetTimeout(int sock, int timeout_ms) {
  // The whole time goes into the microsecond field, 900 ms as 900000, which is why it must stay
  // below one second; 0 would mean no limit.
  timeval timeout{0, static_cast<suseconds_t>(timeout_ms) * 1000};
  return setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) == 0 &&
         setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout)) == 0;
}

void SetBoardKeepAlive(int sock) {
  const int on = 1;
  const int idle = 3;
  const int interval = 5;
  const int probes = 3;
  // A silent peer is given up after about 3 + 3 x 5 = 18 s.
  setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
  setsockopt(sock, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle));
  setsockopt(sock, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval));
  setsockopt(sock, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof(probes));
}

ReplyWindow::ReplyWindow(int sock, int timeout_ms, int max_foreign)
    : sock_(sock),
      timeout_ms_(timeout_ms),
      max_foreign_(max_foreign),
      deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * timeout_ms)) {}

bool ReplyWindow::Next() {
  if (foreign_ > max_foreign_) return false;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now()).count();
  // A time-out of 0 would wait for ever.
  if (left < 1) return false;
  // With a time-out of 500 ms the window lasts 1000 ms; a call 700 ms in sets 300 ms, so the last
  // receive does not wait past the end.
  return SockSetTimeout(sock_, left < timeout_ms_ ? static_cast<int>(left) : timeout_ms_);
}

std::mutex& HostPortLock(std::uint16_t port) {
  static std::mutex table;
  static std::map<std::uint16_t, std::mutex> locks;
  const std::lock_guard<std::mutex> lock(table);
  // The reference stays valid after the table lock is gone because a map never moves its elements
  // and no entry is erased.
  return locks[port];
}

void IgnoreSigpipeOnce() {
  static std::once_flag ignored;
  std::call_once(ignored, [] { std::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace Zelk
