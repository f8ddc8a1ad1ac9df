#pragma once

#include <fmt/format.h>
#include <spdlog/common.h>

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "foundation/last_error.h"
#include "foundation/log.h"

namespace Zelk {

// One exported call of device management: the name it logs and stores its messages under, and the
// one place where an exception from below becomes code 413, so that no exported function throws.
class PublicCall {
 public:
  explicit PublicCall(const char* name) : name_(name) {}

  // Logs the message under the call's name, stores it as the last-error message and sets `code`.
  template <typename... Args>
  void Fail(int code, spdlog::level::level_enum level, fmt::format_string<Args...> format, Args&&... args) const {
    ReportFailure(code, level, name_, fmt::format(format, std::forward<Args>(args)...));
  }
  // Logs and stores the message; the code stays as it was.
  template <typename... Args>
  void Note(spdlog::level::level_enum level, fmt::format_string<Args...> format, Args&&... args) const {
    const std::string message = fmt::format(format, std::forward<Args>(args)...);
    LogRecord(level, name_, message);
    SetLastErrorMessage(message);
  }
  // Logs only.
  template <typename... Args>
  void Log(spdlog::level::level_enum level, fmt::format_string<Args...> format, Args&&... args) const {
    LogRecord(level, name_, fmt::format(format, std::forward<Args>(args)...));
  }

  // body(*this), or `failure` with code 413 when something below throws.
  template <typename Body, typename Result = std::invoke_result_t<Body&, const PublicCall&>>
  Result Run(std::invoke_result_t<Body&, const PublicCall&> failure, Body&& body) const noexcept {
    try {
      return body(*this);
    } catch (const std::exception& e) {
      Caught(e.what());
    } catch (...) {
      Caught("unknown exception");
    }
    return failure;
  }
  template <typename Body>
  void Run(Body&& body) const noexcept {
    Run(0, [&body](const PublicCall& call) {
      body(call);
      return 0;
    });
  }

 private:
  void Caught(const char* what) const noexcept;

  const char* name_;
};

}  // namespace Zelk
