#pragma once

#include <imgui.h>

#include <memory>
#include <string>

namespace Zelk::DebugView {

// A scrolling log with a filter, Clear and Copy buttons and an auto-scroll option.
struct LogWindow {
  ImGuiTextBuffer text;  // every line, one after the other
  ImGuiTextFilter filter;
  ImVector<int> line_offsets;  // where each line starts in text
  bool auto_scroll = true;

  LogWindow();
  // Appends text; each line break starts a new line. Refused (false) when the log would pass
  // the 2 GiB its 32-bit offsets reach.
  bool Append(const std::string& lines);
  // Empties the log and frees its storage.
  void Clear();
  void Draw(const char* title, bool* open = nullptr);
};

// The process's log window, empty until one is made; destroyed at exit with the library's
// other static objects.
std::unique_ptr<LogWindow>& ProcessLogWindow();

}  // namespace Zelk::DebugView
