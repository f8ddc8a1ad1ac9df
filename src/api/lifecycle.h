#pragma once

namespace Zelk {

// SystemInit without its last-error effects: marks the system initialised, registering the exit
// callbacks and starting the camera IP list the first time. False when that list was stopped by
// SystemShutdown and cannot run again.
bool InitSystem();

}  // namespace Zelk
