#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "sim/board/board_sim_process.h"

namespace Zelk::Sim {

// The simulated older-generation board (older_board_sim.py) as a child process. The
// destructor always stops it; a start that does not report ready within 10 s fails. Its fixed
// ports are the current-generation simulator's, so its users hold the same DeviceSideLock.
class OlderBoardProcess {
 public:
  OlderBoardProcess(const std::string& script, const std::vector<std::string>& args);
  ~OlderBoardProcess();
  OlderBoardProcess(const OlderBoardProcess&) = delete;
  OlderBoardProcess& operator=(const OlderBoardProcess&) = delete;

  bool Ready() const { return ready_; }
  // The pseudo-terminal the board serves, when started with "--pty".
  const std::string& PtyPath() const { return pty_path_; }
  void Stop();

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  bool ready_ = false;
  std::string pty_path_;
};

}  // namespace Zelk::Sim
