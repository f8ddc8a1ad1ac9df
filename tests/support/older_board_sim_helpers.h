#pragma once

// Helpers shared by the tests that talk to the simulated older-generation board.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/older_board/older_board_process.h"

namespace Zelk::Pelto::Testing {

inline std::string OlderBoardScript() { return std::string(ZELK_SOURCE_DIR) + "/sim/older_board/older_board_sim.py"; }

inline bool InTestNamespace() {
  const char* flag = std::getenv("ZELK_NETNS");
  return flag != nullptr && std::string(flag) == "1";
}

// A fresh file for the simulator's request log, removed again by the destructor.
class RequestLog {
 public:
  RequestLog() {
    char path[] = "/tmp/zelk-older-requests-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    path_ = path;
  }
  ~RequestLog() { unlink(path_.c_str()); }
  const std::string& Path() const { return path_; }
  // One JSON object per request the board received: id, seq, len, crc_ok, payload (hex).
  std::vector<nlohmann::json> Requests() const {
    std::vector<nlohmann::json> requests;
    std::ifstream in(path_);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty()) requests.push_back(nlohmann::json::parse(line, nullptr, false));
    }
    return requests;
  }

 private:
  std::string path_;
};

}  // namespace Zelk::Pelto::Testing
