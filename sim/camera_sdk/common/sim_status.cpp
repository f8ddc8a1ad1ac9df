/*
 * Turns each simulator status into a fixed English text; the texts are string literals, so callers
 * never free them.
 */
#include "sim/camera_sdk/common/sim_status.h"

namespace Zelk::Sim {

const char* SimStatusText(SimStatus status) {
  switch (status) {
    case SimStatus::Ok: return "ok";
    case SimStatus::NotAvailable: return "feature not available";
    case SimStatus::NotWritable: return "feature not writable";
    case SimStatus::Refused: return "write refused";
    case SimStatus::OutOfRange: return "value out of range";
    case SimStatus::WrongKind: return "feature of another kind";
    case SimStatus::UnknownEntry: return "no such entry";
    case SimStatus::NotOpen: return "camera not open";
    case SimStatus::Disconnected: return "camera disconnected";
    case SimStatus::Occupied: return "camera occupied";
    case SimStatus::Timeout: return "timeout";
    case SimStatus::InvalidArgument: return "invalid argument";
  }
  // The switch has no default, so a compiler can warn of an enumerator without a case; a value
  // cast from outside the enumeration ends here.
  return "unknown status";
}

}  // namespace Zelk::Sim
