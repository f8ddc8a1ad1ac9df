#pragma once

#include <spdlog/common.h>

#include <string>
#include <string_view>

namespace Zelk {

// Per-thread code; a code of 0 also empties the process-wide message.
void SetLastError(int code);
void SetLastErrorMessage(std::string_view message);
int GetLastErrorCode();
// The process-wide message as it stands now (a copy, safe against other threads).
std::string CopyLastErrorMessage();
// The table text of the calling thread's code.
const char* GetLastErrorText();

// The failure path of a public call: log the message under the function's name, store it
// as the last-error message and set the code.
void ReportFailure(int code, spdlog::level::level_enum level, std::string_view function, std::string_view message);

}  // namespace Zelk

#define ZELK_FAIL(code, level, ...) ::Zelk::ReportFailure((code), (level), __func__, ::fmt::format(__VA_ARGS__))
#define ZELK_FAIL_WARN(code, ...) ZELK_FAIL((code), ::spdlog::level::warn, __VA_ARGS__)
#define ZELK_FAIL_ERROR(code, ...) ZELK_FAIL((code), ::spdlog::level::err, __VA_ARGS__)
