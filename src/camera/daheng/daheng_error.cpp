/*
 * Maps the library's last error to a program code through a small table and logs its text on the
 * way.
 */
#include "camera/daheng/daheng_error.h"

#include <GxIAPI.h>

#include <cstring>
#include <string>

#include "foundation/log.h"

namespace Zelk {
namespace {

struct StatusCode {
  GX_STATUS status;
  int code;
};

constexpr StatusCode kCodes[] = {
    {GX_STATUS_NOT_IMPLEMENTED, 401},   {GX_STATUS_OUT_OF_RANGE, 400},   {GX_STATUS_ERROR_TYPE, 416},
    {GX_STATUS_INVALID_PARAMETER, 416}, {GX_STATUS_INVALID_ACCESS, 217}, {GX_STATUS_INVALID_CALL, 218},
    {GX_STATUS_INVALID_HANDLE, 214},
};

}  // namespace

int ParseDahengError() {
  GX_STATUS status = GX_STATUS_SUCCESS;
  size_t size = 0;
  // Called without a buffer first, to learn the status and the size of the text.
  if (GXGetLastError(&status, nullptr, &size) != GX_STATUS_SUCCESS) {
    ZELK_LOG_ERROR("<Error when calling GXGetLastError>");
    return 500;
  }
  if (status == GX_STATUS_SUCCESS) return 0;
  std::string text(size, '\0');
  // Failing to get the text costs only the log line; the status is still looked up below.
  if (size == 0 || GXGetLastError(&status, text.data(), &size) != GX_STATUS_SUCCESS) {
    ZELK_LOG_ERROR("<Error when calling GXGetLastError>");
  } else {
    // Cut at the first zero byte so that no terminator or padding reaches the log.
    text.resize(strnlen(text.data(), text.size()));
    ZELK_LOG_ERROR("catch dehange error info: {}", text);
  }
  for (const StatusCode& entry : kCodes) {
    if (entry.status == status) return entry.code;
  }
  return 500;
}

}  // namespace Zelk
