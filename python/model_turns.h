#pragma once

#include <zelk/types.h>

#include <mutex>

namespace PyZelk {

// A model handle's record in the library serves one call at a time, while Python threads run their
// calls without the interpreter lock. Every call on a Solo (or Duet) handle takes the handle's turn
// first, so a Close or Destroy never runs beside a capture on the same model. Handles share a
// turn now and then, which only makes them wait for each other. Take it without the interpreter lock.
std::unique_lock<std::mutex> TurnOf(const Zelk::Handle& handle);

}  // namespace PyZelk
