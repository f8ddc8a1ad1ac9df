/*
 * Receives trigger events on a Unix datagram socket. Bind creates the socket file, the listener
 * holds descriptor and path together, and Receive takes one event per call from the queue. The
 * destructor removes the file, so a sender scanning the folder no longer finds this listener.
 */
#include "sim/camera_sdk/common/trigger_listener.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace Zelk::Sim {
namespace {

std::atomic<uint32_t> listeners_made{0};

}  // namespace

std::unique_ptr<TriggerListener> TriggerListener::Bind(const std::string& channel, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(channel, ec);
  if (ec) {
    *error = "cannot make the trigger channel " + channel + ": " + ec.message();
    return nullptr;
  }
  // The process id keeps names apart between processes, the count within one.
  const std::string path =
      channel + "/cam-" + std::to_string(getpid()) + "-" + std::to_string(listeners_made.fetch_add(1));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An equal length is refused too, because the copy below includes the terminating zero.
  if (path.size() >= sizeof(address.sun_path)) {
    *error = "trigger channel path too long: " + path;
    return nullptr;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) {
    *error = std::string("socket: ") + std::strerror(errno);
    return nullptr;
  }
  // A file left behind under the same name would make bind fail with EADDRINUSE.
  unlink(path.c_str());
  if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    *error = "bind " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<TriggerListener>(new TriggerListener(std::move(fd), path));
}

TriggerListener::~TriggerListener() { unlink(path_.c_str()); }

bool TriggerListener::Receive(TriggerEvent* event) {
  for (;;) {
    uint8_t buffer[64];
    // The buffer is larger than the 20 bytes of an event, so an overlong datagram shows its excess
    // and is refused instead of being cut to a valid size.
    const ssize_t n = recv(fd_.get(), buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n < 0) return false;
    if (DecodeTriggerEvent(buffer, static_cast<size_t>(n), event)) return true;
    ++malformed_;
  }
}

}  // namespace Zelk::Sim
