#pragma once

// Fuzz runs write no log: the library's logger of the current name is taken before the library
// makes its own, with a sink that keeps nothing. No file lands in the home folder, and the runs
// spend their time on the decoders, not on records.

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <memory>

#include "foundation/log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  auto logger =
      std::make_shared<spdlog::logger>(Zelk::GetLoggerName(), std::make_shared<spdlog::sinks::null_sink_mt>());
  logger->set_level(spdlog::level::off);
  spdlog::register_logger(logger);
  return 0;
}
