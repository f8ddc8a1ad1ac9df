#pragma once

// Helpers shared by the tests that talk to the simulated older-generation board.

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "older_board/older_board_process.h"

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

// Collects the library's log records as "<level>|<function>:<text>" lines while it lives.
class LogCapture {
 public:
  LogCapture() : logger_(GetLogger()), sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(text_)) {
    sink_->set_pattern("%l|%v");
    logger_->sinks().push_back(sink_);
  }
  ~LogCapture() {
    auto& sinks = logger_->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // True when a record begins with this level, function and text.
  bool Has(const std::string& record) const {
    const std::string all = "\n" + text_.str();
    return all.find("\n" + record) != std::string::npos;
  }
  std::string Text() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

}  // namespace Zelk::Pelto::Testing
