#pragma once

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/log.h"

namespace Zelk {

// Collects the records written to the library's logger while it lives. A record is its level and
// its text "<function>:<message>"; as one line it reads "<level>|<function>:<message>" with
// spdlog's level name ("debug", "info", "warning", "error").
class LogCapture {
 public:
  struct Record {
    spdlog::level::level_enum level;
    std::string text;
  };

  LogCapture() : sink_(std::make_shared<Sink>()), logger_(GetLogger()) { logger_->sinks().push_back(sink_); }
  ~LogCapture() {
    auto& sinks = logger_->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Every record so far as a line, in order.
  std::vector<std::string> Records() const {
    std::vector<std::string> lines;
    for (const Record& record : Captured()) lines.push_back(Line(record));
    return lines;
  }
  // Every line, each ended by a newline.
  std::string Text() const {
    std::string text;
    for (const Record& record : Captured()) text += Line(record) + "\n";
    return text;
  }
  // A record whose line is exactly this one.
  bool Contains(const std::string& line) const {
    const std::vector<std::string> lines = Records();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // A line that begins with this text; a text that ends in a newline must match a whole line.
  bool Has(const std::string& start) const { return ("\n" + Text()).find("\n" + start) != std::string::npos; }
  // A record whose "<function>:<message>" holds this text anywhere.
  bool Mentions(const std::string& part) const {
    const std::vector<Record> records = Captured();
    return std::any_of(records.begin(), records.end(),
                       [&](const Record& record) { return record.text.find(part) != std::string::npos; });
  }
  // How many records of this level have exactly this text.
  int Count(spdlog::level::level_enum level, const std::string& text) const {
    const std::vector<Record> records = Captured();
    return static_cast<int>(std::count_if(records.begin(), records.end(), [&](const Record& record) {
      return record.level == level && record.text == text;
    }));
  }
  // The text of the first record of this level that begins with prefix; "" when there is none.
  std::string Find(spdlog::level::level_enum level, const std::string& prefix) const {
    for (const Record& record : Captured()) {
      if (record.level == level && record.text.compare(0, prefix.size(), prefix) == 0) return record.text;
    }
    return {};
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(sink_->records_mutex);
    sink_->records.clear();
  }

 private:
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    std::mutex records_mutex;
    std::vector<Record> records;

   protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
      std::lock_guard<std::mutex> lock(records_mutex);
      records.push_back({message.level, std::string(message.payload.data(), message.payload.size())});
    }
    void flush_() override {}
  };

  static std::string Line(const Record& record) {
    const spdlog::string_view_t level = spdlog::level::to_string_view(record.level);
    return std::string(level.data(), level.size()) + "|" + record.text;
  }
  std::vector<Record> Captured() const {
    std::lock_guard<std::mutex> lock(sink_->records_mutex);
    return sink_->records;
  }

  std::shared_ptr<Sink> sink_;
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace Zelk
