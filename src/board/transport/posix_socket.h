#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace Zelk {

// Owns one file descriptor and closes it when it goes; -1 holds none.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  // Gives the descriptor up without closing it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held, if any, and holds fd instead.
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Switches O_NONBLOCK off (blocking) or on; false when the flags could not be read or set.
bool SetBlocking(int fd, bool blocking);

// Sets both the receive and the send time-out of a socket; the value must stay below 1000 ms.
// True when both were set.
bool SockSetTimeout(int sock, int timeout_ms);

// Keep-alive probing of a board connection: from 3 s of silence on, every 5 s, given up after 3
// probes. Failures leave the connection without it.
void SetBoardKeepAlive(int sock);

// The reading of one socket's replies during a UDP exchange. Each wait lasts the socket's time-out,
// so the reading ends once the socket stays silent that long; it also ends after twice that time
// in all, and after a number of datagrams that were no reply to us, so that a sender that never
// falls silent cannot hold the exchange.
class ReplyWindow {
 public:
  ReplyWindow(int sock, int timeout_ms, int max_foreign);
  // Sets the socket's time-out for the next receive: its own, or what is left when less. False
  // once the window is over.
  bool Next();
  // Counts a datagram that was no reply to us.
  void Foreign() { ++foreign_; }

 private:
  int sock_;
  int timeout_ms_;
  int max_foreign_;
  int foreign_ = 0;
  std::chrono::steady_clock::time_point deadline_;
};

// UDP exchanges that bind one host port with address reuse would take each other's answers: the
// exchanges of one host port hold its lock and so run one at a time.
std::mutex& HostPortLock(std::uint16_t port);

// Writes to a board whose connection broke must fail as a result, not kill the process: from the
// first network use of either board generation on, SIGPIPE is ignored for the whole process.
void IgnoreSigpipeOnce();

}  // namespace Zelk
