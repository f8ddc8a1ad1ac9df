/*
 * A sink joins the library's logger on construction and leaves it on destruction, so a test sees
 * what was logged in between. The sink formats each message into a string, and the queries read
 * that list under the same lock. Messages below the logger's level do not reach it.
 */
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/log.h"

namespace Zelk {

// Collects the records of the library's logger while in scope, each as "<level letter>|<payload>"
// (payload = "<function>:<text>").
class CapturedLog {
 public:
  CapturedLog() : sink_(std::make_shared<Sink>()), logger_(GetLogger()) {
    // Set before the sink joins the logger, so no record is stored in spdlog's default layout; a
    // warning "Open:failed" is kept as "W|Open:failed".
    sink_->set_pattern("%L|%v");
    logger_->sinks().push_back(sink_);
  }
  ~CapturedLog() {
    auto& sinks = logger_->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  std::vector<std::string> Records() {
    std::lock_guard<std::mutex> lock(sink_->records_mutex);
    return sink_->records;
  }
  bool Contains(const std::string& record) {
    const auto all = Records();
    return std::find(all.begin(), all.end(), record) != all.end();
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(sink_->records_mutex);
    sink_->records.clear();
  }

 private:
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    std::mutex records_mutex;
    std::vector<std::string> records;

   protected:
    // The base sink calls this with its own mutex held; Records() and Clear() do not take that
    // one, hence the separate records_mutex.
    void sink_it_(const spdlog::details::log_msg& msg) override {
      spdlog::memory_buf_t formatted;
      formatter_->format(msg, formatted);
      // The formatter appends a line ending, which has to go before Contains() can match a whole
      // record.
      std::string text(formatted.data(), formatted.size());
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      std::lock_guard<std::mutex> lock(records_mutex);
      records.push_back(std::move(text));
    }
    void flush_() override {}
  };

  std::shared_ptr<Sink> sink_;
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace Zelk
