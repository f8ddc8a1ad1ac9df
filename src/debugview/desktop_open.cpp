#include "debugview/desktop_open.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace Zelk::DebugView {
namespace {

// The opener's full name from PATH, found before any fork: the child of a threaded process may
// call only what is safe after fork, which a PATH search is not.
std::string FindOnPath(const char* program) {
  const char* search = std::getenv("PATH");
  const std::string folders = search != nullptr ? search : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    const std::size_t colon = std::min(folders.find(':', start), folders.size());
    const std::string folder = colon > start ? folders.substr(start, colon - start) : ".";
    const std::string candidate = folder + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = colon + 1;
  }
  return {};
}

}  // namespace

bool OpenWithDesktop(const std::string& path) {
  const std::string opener = FindOnPath("xdg-open");
  if (opener.empty()) return false;
  const std::string argument = !path.empty() && path[0] == '-' ? "./" + path : path;
  char name[] = "xdg-open";
  char* const arguments[] = {name, const_cast<char*>(argument.c_str()), nullptr};
  // A middle process starts the opener and leaves at once; we reap it here, and the opener,
  // orphaned, is reaped by init. So nothing waits for the opener and no zombie stays behind.
  const pid_t middle = ::fork();
  if (middle < 0) return false;
  if (middle == 0) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::execv(opener.c_str(), arguments);
      ::_exit(127);
    }
    ::_exit(child < 0 ? 1 : 0);
  }
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace Zelk::DebugView
