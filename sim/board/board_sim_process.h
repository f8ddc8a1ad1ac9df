#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Zelk::Sim {

// Serialises the users of the device-side ports (TCP 1235, UDP 1238/1239) inside one network
// namespace: tests of one run share a namespace and may run at the same time. The lock is an
// abstract unix socket, which lives in the network namespace and dies with its holder; within one
// process it may be taken several times.
class DeviceSideLock {
 public:
  // Waits at most timeout_s for the lock.
  explicit DeviceSideLock(int timeout_s = 300);
  ~DeviceSideLock();
  DeviceSideLock(const DeviceSideLock&) = delete;
  DeviceSideLock& operator=(const DeviceSideLock&) = delete;
  bool Held() const { return held_; }

 private:
  bool held_ = false;
};

// The board simulator (sim/board/board_sim.py) as a child process: started with its fault knobs,
// stopped by the destructor at the latest. It also ends by itself when this process dies, since
// its standard input then closes.
class BoardSimProcess {
 public:
  BoardSimProcess() = default;
  ~BoardSimProcess();
  BoardSimProcess(const BoardSimProcess&) = delete;
  BoardSimProcess& operator=(const BoardSimProcess&) = delete;

  // Takes the device-side lock, then starts the simulator from the source tree with "--fault" knobs such as "silence=1"
  // and waits (at most 10 s) until it listens. False when it did not come up.
  bool Start(const std::string& source_dir, const std::vector<std::string>& faults,
             const std::vector<std::string>& extra_args = {});
  // Ends it (SIGTERM, then SIGKILL after 3 s) and collects what it printed.
  void Stop();
  // The JSON event lines printed so far (all of them after Stop).
  const std::vector<std::string>& Events();
  // Events whose "event" field is the given kind.
  std::vector<std::string> EventsOf(const std::string& kind);

 private:
  void ReadAvailable(int timeout_ms);

  std::unique_ptr<DeviceSideLock> lock_;
  int pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  std::string partial_;
  std::vector<std::string> events_;
};

}  // namespace Zelk::Sim
