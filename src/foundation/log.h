#pragma once

#include <fmt/format.h>
#include <spdlog/logger.h>

#include <memory>
#include <string>
#include <string_view>

namespace Zelk {

// The shared logger of the current logger name, created with its log file on first use.
std::shared_ptr<spdlog::logger> GetLogger(spdlog::level::level_enum level = spdlog::level::debug);

// Replaces the logger name; the next record goes to that name's logger.
void SetLoggerName(const char* name);
std::string GetLoggerName();

// Where the log file of a logger name lives: "/home/<login>/.quillon/Zelk/SDK.log" for "SDK",
// "/home/<login>/.<name>/<name>.log" otherwise. Slashes and ".." in the name are dropped, so
// the file never leaves the user's folder.
std::string LogFilePath(const std::string& logger_name, const std::string& login);

// One record "<function>:<text>".
void LogRecord(spdlog::level::level_enum level, std::string_view function, std::string_view text);

}  // namespace Zelk

// Every record names the emitting function's bare name first.
#define ZELK_LOG(level, ...) ::Zelk::LogRecord(level, __func__, ::fmt::format(__VA_ARGS__))
#define ZELK_LOG_DEBUG(...) ZELK_LOG(::spdlog::level::debug, __VA_ARGS__)
#define ZELK_LOG_INFO(...) ZELK_LOG(::spdlog::level::info, __VA_ARGS__)
#define ZELK_LOG_WARN(...) ZELK_LOG(::spdlog::level::warn, __VA_ARGS__)
#define ZELK_LOG_ERROR(...) ZELK_LOG(::spdlog::level::err, __VA_ARGS__)
