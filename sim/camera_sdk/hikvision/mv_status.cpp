/*
 * Translates the simulator's status values into the SDK's return codes in a single stateless
 * switch.
 */
#include "mv_status.h"

#include <MvCameraControl.h>

namespace Zelk::Sim::Hik {

int ToMvStatus(SimStatus status) {
  switch (status) {
    case SimStatus::Ok: return MV_OK;
    case SimStatus::NotAvailable: return static_cast<int>(MV_E_NOT_SUPPORTED);
    case SimStatus::NotWritable: return static_cast<int>(MV_E_NOT_IMPLEMENTED);
    case SimStatus::Refused: return static_cast<int>(MV_E_GENERAL);
    case SimStatus::OutOfRange: return static_cast<int>(MV_E_OUT_OF_RANGE);
    case SimStatus::WrongKind: return static_cast<int>(MV_E_WRONG_KIND);
    // An unknown enumeration entry and a bad argument share one code, so a caller cannot tell them
    // apart.
    case SimStatus::UnknownEntry:
    case SimStatus::InvalidArgument: return static_cast<int>(MV_E_PARAMETER);
    case SimStatus::NotOpen: return static_cast<int>(MV_E_CALL_ORDER);
    case SimStatus::Disconnected: return static_cast<int>(MV_E_NETER);
    case SimStatus::Occupied: return static_cast<int>(MV_E_ACCESS_DENIED);
    case SimStatus::Timeout: return static_cast<int>(MV_E_NO_DATA);
  }
  // Reached only by a value outside the cases above, which then counts as a general error.
  return static_cast<int>(MV_E_GENERAL);
}

}  // namespace Zelk::Sim::Hik
