/*
 * Turns a MvCameraControl status into the library's own code by searching a small table, and logs
 * the matching text or, for an unlisted status, its hexadecimal value.
 */
#include "camera/hikvision/hik_error_code.h"

#include <cstdint>

#include "foundation/log.h"

namespace Zelk::Hik {
namespace {

struct StatusRow {
  std::uint32_t status;
  const char* message;
  int code;
};

constexpr StatusRow kStatuses[] = {
    {0x80000001u, "Not supported function!", 401},    {0x80000100u, "General error!", 500},
    {0x80000102u, "The value is out of range!", 400}, {0x80000200u, "The command is not supported by device!", 401},
    {0x80000203u, "Camera is occupied!", 205},        {0x80000206u, "Network error!", 409},
};

}  // namespace

int ErrorCode(int status) {
  if (status == 0) return 0;
  // The failure statuses are negative as an int; unsigned, they compare with the table, so
  // 0x80000203 finds its row and gives 205.
  const auto bits = static_cast<std::uint32_t>(status);
  for (const StatusRow& row : kStatuses) {
    if (row.status != bits) continue;
    ZELK_LOG_ERROR("{}", row.message);
    return row.code;
  }
  ZELK_LOG_ERROR("Unknown error code = [{:x}], return Zelk_Error_GeneralError", bits);
  return 500;
}

}  // namespace Zelk::Hik
