#pragma once

namespace Zelk {

using AtExitFn = void (*)();

// A fixed table of 128 callbacks that run once when the process exits (or the library is
// unloaded), in registration order, while the library's own static objects still exist.
bool AtExitPush(AtExitFn function);
bool AtExitDelete(AtExitFn function);
void AtExitClear();
bool AtExitClearLast();
// Calls every registered callback in slot order; the table is left as it is.
void AtExitRun();

}  // namespace Zelk
