#pragma once

#include <string>
#include <vector>

namespace ZelkSim {

// The board simulator (sim/board/board_sim.py) as a child process: started with its fault knobs,
// stopped by the destructor at the latest. It also ends by itself when this process dies, since
// its standard input then closes.
class BoardSimProcess {
 public:
  BoardSimProcess() = default;
  ~BoardSimProcess();
  BoardSimProcess(const BoardSimProcess&) = delete;
  BoardSimProcess& operator=(const BoardSimProcess&) = delete;

  // Starts the simulator from the source tree with "--fault" knobs such as "silence=1" and waits
  // (at most 10 s) until it listens. False when it did not come up.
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

  int pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  std::string partial_;
  std::vector<std::string> events_;
};

}  // namespace ZelkSim
