#pragma once

#include <string>

namespace Zelk::DebugView {

// Opens the path with the desktop's default program: starts "xdg-open" from PATH with the path as
// its one argument, without a shell, and returns without waiting for it. A path beginning with
// "-" is passed as "./-..." so that the opener cannot read it as an option. False only when the
// opener cannot be started (not found, or no process could be made).
bool OpenWithDesktop(const std::string& path);

}  // namespace Zelk::DebugView
