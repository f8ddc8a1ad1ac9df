#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sim/camera_sdk/common/camera_sim_api.h"
#include "sim/camera_sdk/common/trigger_event.h"
#include "sim/camera_sdk/common/unique_fd.h"

namespace Zelk::Sim {

// One listener on a trigger line. The channel is a folder; every listener keeps a datagram socket of its
// own in it, and the board sends each event to every socket it finds there, so two cameras (or a camera
// and a test) hear the same line without knowing of each other.
class ZELK_SIM_API TriggerListener {
 public:
  // Makes the folder when it is missing and binds a fresh socket in it; null with a reason on failure.
  static std::unique_ptr<TriggerListener> Bind(const std::string& channel, std::string* error);
  ~TriggerListener();
  TriggerListener(const TriggerListener&) = delete;
  TriggerListener& operator=(const TriggerListener&) = delete;

  // For poll(): readable while events wait.
  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  // The next waiting event without blocking; false when none waits. Datagrams that are no event are
  // counted and skipped.
  bool Receive(TriggerEvent* event);
  uint32_t malformed() const { return malformed_; }

 private:
  TriggerListener(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  UniqueFd fd_;
  std::string path_;
  uint32_t malformed_ = 0;
};

}  // namespace Zelk::Sim
