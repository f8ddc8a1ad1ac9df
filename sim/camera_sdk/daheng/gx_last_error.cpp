/*
 * Keeps each thread's latest failure and turns the simulator's statuses into the library's. A
 * failure passes through Fail, directly or by way of FromSim, and GXGetLastError reads it back on
 * the same thread. Success does not clear the record, so it tells of the last failure and not of
 * the last call.
 */
#include "gx_last_error.h"

#include <cstring>

namespace Zelk::Sim::Daheng {
namespace {

// A thread that has not failed yet reports success with an empty text.
struct LastError {
  GX_STATUS status = GX_STATUS_SUCCESS;
  std::string text;
};

LastError& ThreadLastError() {
  thread_local LastError last;
  return last;
}

// Several answers share one status: NotWritable, Refused and Occupied all become
// GX_STATUS_INVALID_ACCESS. The switch has no default, so the return after it catches values
// outside the listed ones.
GX_STATUS StatusOf(SimStatus status) {
  switch (status) {
    case SimStatus::Ok: return GX_STATUS_SUCCESS;
    case SimStatus::NotAvailable: return GX_STATUS_NOT_IMPLEMENTED;
    case SimStatus::NotWritable:
    case SimStatus::Refused:
    case SimStatus::Occupied: return GX_STATUS_INVALID_ACCESS;
    case SimStatus::OutOfRange: return GX_STATUS_OUT_OF_RANGE;
    case SimStatus::WrongKind: return GX_STATUS_ERROR_TYPE;
    case SimStatus::UnknownEntry:
    case SimStatus::InvalidArgument: return GX_STATUS_INVALID_PARAMETER;
    case SimStatus::NotOpen: return GX_STATUS_INVALID_HANDLE;
    case SimStatus::Disconnected: return GX_STATUS_OFFLINE;
    case SimStatus::Timeout: return GX_STATUS_TIMEOUT;
  }
  return GX_STATUS_ERROR;
}

}  // namespace

GX_STATUS Fail(GX_STATUS status, const std::string& text) {
  LastError& last = ThreadLastError();
  last.status = status;
  last.text = text;
  return status;
}

GX_STATUS FromSim(SimStatus status, const std::string& what) {
  if (status == SimStatus::Ok) return GX_STATUS_SUCCESS;
  return Fail(StatusOf(status), what + ": " + SimStatusText(status));
}

}  // namespace Zelk::Sim::Daheng

// A text of 9 characters needs 10 bytes, the NUL included. When pSize is null only the status is
// delivered.
GX_STATUS GXGetLastError(GX_STATUS* pErrorCode, char* pszErrText, size_t* pSize) {
  const auto& last = Zelk::Sim::Daheng::ThreadLastError();
  if (pErrorCode != nullptr) *pErrorCode = last.status;
  if (pSize == nullptr) return GX_STATUS_SUCCESS;
  const size_t needed = last.text.size() + 1;
  if (pszErrText == nullptr) {
    *pSize = needed;
    return GX_STATUS_SUCCESS;
  }
  // Returned without Fail, which would replace the very error the caller is trying to read.
  if (*pSize < needed) return GX_STATUS_NEED_MORE_BUFFER;
  std::memcpy(pszErrText, last.text.c_str(), needed);
  *pSize = needed;
  return GX_STATUS_SUCCESS;
}
