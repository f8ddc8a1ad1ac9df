#pragma once

// A sender on the device side of the test namespace that keeps sending datagrams no board would
// send, for the tests of how long the host's UDP exchanges go on reading.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace Zelk::Testing {

class UdpFlood {
 public:
  // Sends `datagram` from the device-side address to the host's port every interval, at most
  // `count` times, until destroyed.
  UdpFlood(int host_port, std::string datagram, std::chrono::milliseconds interval, int count)
      : thread_([this, host_port, datagram = std::move(datagram), interval, count] {
          const int sock = socket(AF_INET, SOCK_DGRAM, 0);
          sockaddr_in from{};
          from.sin_family = AF_INET;
          inet_pton(AF_INET, "192.0.2.2", &from.sin_addr);
          sockaddr_in to{};
          to.sin_family = AF_INET;
          to.sin_port = htons(static_cast<uint16_t>(host_port));
          inet_pton(AF_INET, "192.0.2.1", &to.sin_addr);
          if (sock >= 0 && bind(sock, reinterpret_cast<const sockaddr*>(&from), sizeof(from)) == 0) {
            while (!stop_.load() && sent_.load() < count) {
              sendto(sock, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
              ++sent_;
              std::this_thread::sleep_for(interval);
            }
          }
          if (sock >= 0) close(sock);
          done_.store(true);
        }) {}
  ~UdpFlood() {
    stop_.store(true);
    thread_.join();
  }
  UdpFlood(const UdpFlood&) = delete;
  UdpFlood& operator=(const UdpFlood&) = delete;

  int Sent() const { return sent_.load(); }
  // Whether it has sent all it was to send.
  bool Done() const { return done_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::atomic<int> sent_{0};
  std::thread thread_;
};

}  // namespace Zelk::Testing
