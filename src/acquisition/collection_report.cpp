/*
 * Passes collection failures to the log and the last-error message, and writes elapsed times to
 * the log.
 */
#include "acquisition/collection_report.h"

#include "foundation/last_error.h"
#include "foundation/log.h"

namespace Zelk {

int CollectionError(const char* function, int code, std::string_view message) {
  LogRecord(spdlog::level::err, function, message);
  SetLastErrorMessage(message);
  return code;
}

void PrintTimeCost(std::string_view label, SteadyTime start) {
  LogRecord(spdlog::level::info, "PrintTimeCost", fmt::format("{}: {}ms", label, MillisecondsSince(start)));
}

}  // namespace Zelk
