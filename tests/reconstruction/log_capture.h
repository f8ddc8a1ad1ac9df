/*
 * Lets a test inspect what the library logs. A LogCapture adds its own sink to the shared logger
 * and takes it out again when destroyed; in between, the sink stores each record that reaches it,
 * and the queries work on copies of that list.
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

// Collects the records of the library logger for as long as it lives.
class LogCapture {
 public:
  struct Record {
    spdlog::level::level_enum level;
    std::string text;  // "<function>:<message>"
  };

  // The logger's sink list has no lock of its own, so no other thread should be logging while a
  // capture is created or destroyed.
  LogCapture() : sink_(std::make_shared<Sink>()), logger_(GetLogger()) { logger_->sinks().push_back(sink_); }
  ~LogCapture() {
    auto& sinks = logger_->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Record> Records() const {
    std::lock_guard<std::mutex> lock(sink_->records_mutex);
    return sink_->records;
  }

  int Count(spdlog::level::level_enum level, const std::string& text) const {
    int count = 0;
    for (const Record& record : Records()) {
      if (record.level == level && record.text == text) ++count;
    }
    return count;
  }

  // The text of the first record at `level` that starts with `prefix`, or "" when there is none.
  std::string Find(spdlog::level::level_enum level, const std::string& prefix) const {
    for (const Record& record : Records()) {
      if (record.level == level && record.text.compare(0, prefix.size(), prefix) == 0) return record.text;
    }
    return {};
  }

 private:
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    // Separate from the mutex base_sink holds around sink_it_, which Records() cannot reach from
    // outside.
    std::mutex records_mutex;
    std::vector<Record> records;

   protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
      std::lock_guard<std::mutex> lock(records_mutex);
      // The payload is a view valid only during this call, hence the copy.
      records.push_back({message.level, std::string(message.payload.data(), message.payload.size())});
    }
    void flush_() override {}
  };

  std::shared_ptr<Sink> sink_;
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace Zelk
