#pragma once

#include <fmt/format.h>
#include <pylon/PylonIncludes.h>

#include "foundation/log.h"

namespace Zelk::Basler {

// The program code of a pylon exception, found by the phrases of its description: 206 a USB3 camera
// on a USB 2.0 port, 214 no such device, 205 the camera held by another client, 400 a value beyond its
// limit, 500 anything else. Logs the description.
int ErrorCode(const GenICam::GenericException& exception);

// The common frame of a camera operation: `usable` first (200 without an instant camera, 203 when it
// is not open), then `access`; a pylon exception is logged at error level under `function` with
// `failure` (the exception's description put where the text holds "{}") and becomes its code.
template <class Access>
int Guarded(int usable, const char* function, const char* failure, Access access) {
  if (usable != 0) return usable;
  try {
    return access();
  } catch (const GenICam::GenericException& e) {
    LogRecord(spdlog::level::err, function, fmt::format(fmt::runtime(failure), e.GetDescription()));
    return ErrorCode(e);
  }
}

}  // namespace Zelk::Basler
