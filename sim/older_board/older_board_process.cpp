/*
 * Runs a Python script as a child process and keeps the read end of its standard output. The
 * constructor spawns it and reads until the first line ends, which decides whether it is ready.
 * Stop ends the child and closes the pipe; the destructor calls it.
 */
#include "sim/older_board/older_board_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace Zelk::Sim {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

bool WaitExited(pid_t pid, int milliseconds) {
  for (int waited = 0; waited <= milliseconds; waited += 10) {
    int status = 0;
    // Success also collects the exit status, so no zombie remains.
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

OlderBoardProcess::OlderBoardProcess(const std::string& script, const std::vector<std::string>& args) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  std::vector<std::string> words = {kPython, "-u", "-B", script};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into `words`, which must stay unchanged until the spawn.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  const int rc = posix_spawn(&pid_, kPython, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's copy closed, a child that dies early ends the read at once.
  close(pipe_fds[1]);
  output_ = pipe_fds[0];
  if (rc != 0) {
    pid_ = -1;
    return;
  }
  // Reads the first line, "READY pty=<path>".
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd entry{output_, POLLIN, 0};
    // Short waits let the deadline be checked even when the child stays silent.
    if (poll(&entry, 1, 100) <= 0) continue;
    char c = 0;
    if (read(output_, &c, 1) != 1) break;
    if (c == '\n') {
      const std::string prefix = "READY pty=";
      if (line.compare(0, prefix.size(), prefix) == 0) {
        pty_path_ = line.substr(prefix.size());
        ready_ = true;
      }
      break;
    }
    line += c;
  }
}

void OlderBoardProcess::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    if (!WaitExited(pid_, 2000)) {
      kill(pid_, SIGKILL);
      WaitExited(pid_, 2000);
    }
    // Makes a repeated Stop harmless: the old pid is not signalled again.
    pid_ = -1;
  }
  if (output_ >= 0) close(output_);
  output_ = -1;
  ready_ = false;
}

OlderBoardProcess::~OlderBoardProcess() { Stop(); }

}  // namespace Zelk::Sim
