#include "api/replacing_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Zelk {
namespace {

constexpr int kNameAttempts = 100;

std::string SystemError(const char* what, const std::string& path) {
  return fmt::format("{} {}: {}", what, path, std::strerror(errno));
}

}  // namespace

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool ReplacingFile::Open(std::string* why) {
  // The process id and a counter keep names of concurrent writers apart; O_EXCL never takes over a
  // file that someone else made. The mode is what a plain create gives, so the permissions of the
  // result do not depend on how it was written.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = fmt::format("{}.{}-{}.part", path_, ::getpid(), counter++);
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temporary_ = name;
      return true;
    }
    if (errno != EEXIST) {
      *why = SystemError("cannot create", name);
      return false;
    }
  }
  *why = SystemError("cannot create a file beside", path_);
  return false;
}

bool ReplacingFile::Write(const std::uint8_t* bytes, std::size_t size, std::string* why) {
  while (size > 0) {
    const ssize_t written = ::write(fd_, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      *why = SystemError("cannot write", temporary_);
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool ReplacingFile::Commit(std::string* why) {
  const int fd = fd_;
  fd_ = -1;
  // On the disk before the rename, so that a crash never leaves an empty file under the old name.
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    *why = SystemError("cannot flush", temporary_);
    return false;
  }
  if (::close(fd) != 0) {
    *why = SystemError("cannot close", temporary_);
    return false;
  }
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    *why = SystemError("cannot rename the written file to", path_);
    return false;
  }
  temporary_.clear();
  return true;
}

}  // namespace Zelk
