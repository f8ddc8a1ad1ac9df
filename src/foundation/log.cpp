/*
 * Hands out spdlog loggers keyed by a changeable name and writes records through them. LogRecord
 * asks GetLogger, which copies the current name, looks it up in spdlog's registry and, when it is
 * missing, builds and registers a logger under a creation lock. Building turns the effective
 * user's login into a file path and falls back to a sink that discards records. The name and the
 * creation step have separate mutexes, and neither is held while the other is taken.
 */
#include "foundation/log.h"

#include <pwd.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <mutex>

#include "build_info.h"

namespace Zelk {
namespace {

constexpr std::size_t kLogFileMaxBytes = 209715200;
constexpr std::size_t kLogPathMax = 255;
constexpr const char* kDefaultLoggerName = "SDK";
constexpr const char* kPattern = "[%Y-%m-%d %T.%e][%n][%^%L%$][tid %t]:%v";

struct LoggerState {
  std::mutex name_mutex;
  std::string name = kDefaultLoggerName;
  std::mutex creation_mutex;
};

LoggerState& State() {
  static LoggerState state;
  return state;
}

// The name is copied out because pw_name points into the local buffer. A failed lookup, including
// an entry too long for that buffer, gives an empty name, which CreateLogger takes as "no file".
std::string LoginName() {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr ||
      found->pw_name == nullptr) {
    return {};
  }
  return found->pw_name;
}

// A name that cannot climb out of the home folder: no path separators, no parent steps.
std::string SafePathComponent(std::string name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c != '/') out.push_back(c);
  }
  // Slashes had to go first, since dropping them can join dots: "./." becomes "..", which is cut
  // here. Searching again from the start turns "...." into nothing and "..." into ".".
  for (std::size_t pos = out.find(".."); pos != std::string::npos; pos = out.find("..")) {
    out.erase(pos, 2);
  }
  return out;
}

std::shared_ptr<spdlog::logger> CreateLogger(const std::string& name, spdlog::level::level_enum level) {
  std::shared_ptr<spdlog::logger> logger;
  const std::string login = LoginName();
  const std::string path = login.empty() ? std::string() : LogFilePath(name, login);
  if (!path.empty() && path.size() <= kLogPathMax) {
    try {
      // One file, no backups: at the size limit the file is emptied and writing starts over.
      auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, kLogFileMaxBytes, 0, false);
      logger = std::make_shared<spdlog::logger>(name, std::move(sink));
    } catch (const std::exception&) {
      logger.reset();
    }
  }
  if (!logger) {
    // Logging must never fail a call: without a file the records go nowhere.
    logger = std::make_shared<spdlog::logger>(name, std::make_shared<spdlog::sinks::null_sink_mt>());
  }
  logger->set_level(level);
  // Records below warn may wait in the file buffer until one at warn or above flushes them.
  logger->flush_on(spdlog::level::warn);
  logger->set_pattern(kPattern, spdlog::pattern_time_type::local);
  logger->debug("version:{}", ZELK_BUILD_ID);
  return logger;
}

}  // namespace

std::string LogFilePath(const std::string& logger_name, const std::string& login) {
  const std::string safe_login = SafePathComponent(login);
  if (logger_name == kDefaultLoggerName) {
    return fmt::format("/home/{}/.quillon/Zelk/{}.log", safe_login, logger_name);
  }
  std::string safe = SafePathComponent(logger_name);
  if (safe.empty()) safe = "unnamed";
  return fmt::format("/home/{}/.{}/{}.log", safe_login, safe, safe);
}

void SetLoggerName(const char* name) {
  if (name == nullptr) return;
  LoggerState& state = State();
  std::lock_guard<std::mutex> lock(state.name_mutex);
  state.name = name;
}

std::string GetLoggerName() {
  LoggerState& state = State();
  std::lock_guard<std::mutex> lock(state.name_mutex);
  return state.name;
}

// The level applies only to a logger created by this call; one already registered keeps its own.
std::shared_ptr<spdlog::logger> GetLogger(spdlog::level::level_enum level) {
  const std::string name = GetLoggerName();
  if (auto logger = spdlog::get(name)) return logger;
  LoggerState& state = State();
  std::lock_guard<std::mutex> lock(state.creation_mutex);
  // A thread that waited for the lock may find the logger just built by another; without this
  // second look it would open the same file again.
  if (auto logger = spdlog::get(name)) return logger;
  auto logger = CreateLogger(name, level);
  try {
    spdlog::register_logger(logger);
  } catch (const std::exception&) {
    // Registered meanwhile under the same name outside our lock: use that one.
    if (auto existing = spdlog::get(name)) return existing;
  }
  return logger;
}

void LogRecord(spdlog::level::level_enum level, std::string_view function, std::string_view text) {
  try {
    // The text goes in as an argument, so braces inside it are printed and not parsed as a format.
    GetLogger(spdlog::level::debug)->log(level, "{0}:{1}", function, text);
  } catch (...) {
    // A failing logger never reaches its caller.
  }
}

}  // namespace Zelk
