#include "foundation/last_error.h"

#include <zelk/system.h>

#include <algorithm>
#include <mutex>

#include "foundation/error_codes.h"
#include "foundation/log.h"

namespace Zelk {
namespace {

thread_local int t_last_error_code = 0;
// Each thread reads the shared message into its own copy, so the pointer that
// GetLastErrorMessage hands out is never replaced under the reader by another thread.
// A plain array has no destructor, so the copy stays usable from exit callbacks too;
// the library's messages are far shorter than this.
constexpr std::size_t kMessageCopySize = 4096;
thread_local char t_message_copy[kMessageCopySize];

struct MessageStore {
  std::mutex mutex;
  std::string text;
};

MessageStore& Store() {
  static MessageStore store;
  return store;
}

}  // namespace

void SetLastError(int code) {
  t_last_error_code = code;
  if (code == 0) {
    MessageStore& store = Store();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.text.clear();
  }
}

void SetLastErrorMessage(std::string_view message) {
  MessageStore& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  store.text.assign(message.data(), message.size());
}

int GetLastErrorCode() { return t_last_error_code; }

std::string CopyLastErrorMessage() {
  MessageStore& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  return store.text;
}

const char* GetLastErrorText() { return ErrorCodeText(t_last_error_code); }

void ReportFailure(int code, spdlog::level::level_enum level, std::string_view function, std::string_view message) {
  LogRecord(level, function, message);
  SetLastErrorMessage(message);
  SetLastError(code);
}

int GetLastError() { return GetLastErrorCode(); }

const char* GetLastErrorMessage() {
  const std::string message = CopyLastErrorMessage();
  const std::size_t length = std::min(message.size(), kMessageCopySize - 1);
  message.copy(t_message_copy, length);
  t_message_copy[length] = '\0';
  return t_message_copy;
}

void SystemSetLoggerName(const char* name) { SetLoggerName(name); }

}  // namespace Zelk
