/*
 * Locks one of 64 process-wide mutexes picked by slot modulo 64, so slots 3 and 67 share one.
 */
#include "model_turns.h"

#include <array>

namespace PyZelk {

std::unique_lock<std::mutex> TurnOf(const Zelk::Handle& handle) {
  static std::array<std::mutex, 64> turns;
  return std::unique_lock<std::mutex>(turns[handle.slot % turns.size()]);
}

}  // namespace PyZelk
