/*
 * Reports a caught exception as code 413, setting the code alone when that report itself throws.
 */
#include "api/public_call.h"

#include "foundation/error_codes.h"

namespace Zelk {

void PublicCall::Caught(const char* what) const noexcept {
  try {
    Fail(Zelk_Error_Exception, spdlog::level::err, "Exception: {}", what);
  } catch (...) {
    SetLastError(Zelk_Error_Exception);
  }
}

}  // namespace Zelk
