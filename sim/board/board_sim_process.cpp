/*
 * Runs a Python child with piped standard input and output and turns what it prints into a list of
 * lines, one per event. Start takes the port lock, spawns the child and polls until a "ready"
 * event shows; Stop ends the child, drains its output and gives the lock back. No thread reads in
 * the background: output moves from the pipe through partial_ to events_ only while one of the
 * object's methods runs ReadAvailable. The lock's holder count and descriptor are shared by the
 * whole process and guarded by one mutex.
 */
#include "sim/board/board_sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace Zelk::Sim {

namespace {

// One process holds the namespace-wide lock once, however many of its objects ask for it.
std::mutex g_lock_mutex;
int g_lock_holders = 0;
int g_lock_fd = -1;

}  // namespace

DeviceSideLock::DeviceSideLock(int timeout_s) {
  static const char kName[] = "zelk-device-side-ports";
  std::lock_guard<std::mutex> guard(g_lock_mutex);
  if (g_lock_holders > 0) {
    ++g_lock_holders;
    held_ = true;
    return;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The zero byte at sun_path[0] marks an abstract name, so the text starts at index 1 and no file
  // appears on disk.
  std::memcpy(address.sun_path + 1, kName, sizeof(kName) - 1);
  // In an abstract address every byte up to the given length belongs to the name, so the length
  // must end right after the text, without its terminator.
  const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + sizeof(kName) - 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // The bound name itself is the lock: only one socket can hold it, nobody listens or connects,
    // and closing the descriptor frees it.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0) {
      g_lock_fd = fd;
      g_lock_holders = 1;
      held_ = true;
      return;
    }
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

DeviceSideLock::~DeviceSideLock() {
  if (!held_) return;
  std::lock_guard<std::mutex> guard(g_lock_mutex);
  // Other objects of this process may still count on the lock, so the socket is closed only when
  // the last holder goes.
  if (--g_lock_holders == 0) {
    close(g_lock_fd);
    g_lock_fd = -1;
  }
}

BoardSimProcess::~BoardSimProcess() { Stop(); }

bool BoardSimProcess::Start(const std::string& source_dir, const std::vector<std::string>& faults,
                            const std::vector<std::string>& extra_args) {
  Stop();
  events_.clear();
  if (!lock_) lock_ = std::make_unique<DeviceSideLock>();
  if (!lock_->Held()) return false;
  int to_child[2];
  int from_child[2];
  // O_CLOEXEC keeps the original pipe ends out of the child; the copies dup2 makes at descriptors
  // 0 and 1 survive the exec. If the child inherited the write end of its own input, it would
  // never see end of file there.
  if (pipe2(to_child, O_CLOEXEC) != 0) return false;
  if (pipe2(from_child, O_CLOEXEC) != 0) {
    close(to_child[0]);
    close(to_child[1]);
    return false;
  }
  std::vector<std::string> args = {"/usr/bin/python3", source_dir + "/sim/board/board_sim.py", "--lifetime", "120"};
  for (const std::string& fault : faults) {
    args.push_back("--fault");
    args.push_back(fault);
  }
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  // These pointers lead into the strings of args, so args must be complete by now and stay
  // untouched until the spawn has returned.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop the child's ends, or reading stdout_fd_ would not reach end of file
  // after the child exits.
  close(to_child[0]);
  close(from_child[1]);
  stdin_fd_ = to_child[1];
  stdout_fd_ = from_child[0];
  if (spawned != 0) {
    Stop();
    return false;
  }
  pid_ = pid;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline && stdout_fd_ >= 0) {
    // A child that exits early closes its output, which sets stdout_fd_ to -1 here and ends the
    // loop before the 10 s are over.
    ReadAvailable(100);
    if (!EventsOf("ready").empty()) return true;
  }
  Stop();
  return false;
}

void BoardSimProcess::ReadAvailable(int timeout_ms) {
  if (stdout_fd_ < 0) return;
  pollfd fd{stdout_fd_, POLLIN, 0};
  while (poll(&fd, 1, timeout_ms) > 0) {
    char buffer[4096];
    const ssize_t n = read(stdout_fd_, buffer, sizeof(buffer));
    // End of file and read errors both close the descriptor; -1 then tells the other methods that
    // nothing more will come.
    if (n <= 0) {
      close(stdout_fd_);
      stdout_fd_ = -1;
      break;
    }
    partial_.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    // A read may end in the middle of a line: "a\nb" adds the event "a" and leaves "b" in partial_
    // until its newline arrives.
    while ((end = partial_.find('\n')) != std::string::npos) {
      events_.push_back(partial_.substr(0, end));
      partial_.erase(0, end + 1);
    }
    // Only the first poll waits; the following ones just take what is already there.
    timeout_ms = 0;
  }
}

void BoardSimProcess::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    bool ended = false;
    while (std::chrono::steady_clock::now() < deadline) {
      // Keeps the pipe from filling up, since a child blocked in a write could not finish by
      // itself.
      ReadAvailable(0);
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  if (stdin_fd_ >= 0) close(stdin_fd_);
  stdin_fd_ = -1;
  // Picks up what the child wrote between the last read and its exit, so it must come before the
  // close.
  ReadAvailable(0);
  if (stdout_fd_ >= 0) close(stdout_fd_);
  stdout_fd_ = -1;
  // Released last, when the child has been reaped and no longer holds the ports.
  lock_.reset();
}

const std::vector<std::string>& BoardSimProcess::Events() {
  ReadAvailable(0);
  return events_;
}

std::vector<std::string> BoardSimProcess::EventsOf(const std::string& kind) {
  ReadAvailable(0);
  // The match is on text, not parsed JSON: it needs exactly one space after the colon, as Python's
  // json module prints by default.
  const std::string marker = "\"event\": \"" + kind + "\"";
  std::vector<std::string> found;
  for (const std::string& event : events_) {
    if (event.find(marker) != std::string::npos) found.push_back(event);
  }
  return found;
}

}  // namespace Zelk::Sim
