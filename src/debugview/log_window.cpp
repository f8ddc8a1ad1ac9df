/*
 * Stores a log as one long text with an index of line starts, and draws it in an ImGui window.
 * Append extends both together and Clear resets both; Draw relies on the index matching the text
 * when it cuts out lines. The index holds at least the entry 0, so even an empty log has one empty
 * line.
 */
#include "debugview/log_window.h"

#include <climits>

namespace Zelk::DebugView {
namespace {

// Built when the library is loaded, so it is torn down at exit like the library's other statics.
std::unique_ptr<LogWindow> g_process_log_window;

}  // namespace

LogWindow::LogWindow() { Clear(); }

bool LogWindow::Append(const std::string& lines) {
  const int old_size = text.size();
  // Checked before anything changes, so a refused text leaves the log as it was.
  if (lines.size() >= static_cast<std::size_t>(INT_MAX - 1 - old_size)) return false;
  text.append(lines.data(), lines.data() + lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Appending "ab\ncd" to an empty log gives the starts 0 and 3; a final line break leaves an
    // empty last line.
    if (lines[i] == '\n') line_offsets.push_back(old_size + static_cast<int>(i) + 1);
  }
  return true;
}

void LogWindow::Clear() {
  text.clear();
  line_offsets.clear();
  line_offsets.push_back(0);
}

void LogWindow::Draw(const char* title, bool* open) {
  if (!ImGui::Begin(title, open)) {
    // ImGui wants End even when Begin returns false.
    ImGui::End();
    return;
  }
  if (ImGui::BeginPopup("Options")) {
    ImGui::Checkbox("Auto-scroll", &auto_scroll);
    ImGui::EndPopup();
  }
  if (ImGui::Button("Options")) ImGui::OpenPopup("Options");
  ImGui::SameLine();
  const bool clear = ImGui::Button("Clear");
  ImGui::SameLine();
  const bool copy = ImGui::Button("Copy");
  ImGui::SameLine();
  filter.Draw("Filter", -100.0f);
  ImGui::Separator();
  ImGui::BeginChild("scrolling", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
  // Done before begin and end are read below, as clearing frees the storage they point into.
  if (clear) Clear();
  // Captures the text drawn from here on, so lines the filter rejects are not copied.
  if (copy) ImGui::LogToClipboard();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  const char* begin = text.begin();
  const char* end = text.end();
  // A line ends before the next one's line break; the last runs to the end of the text.
  auto line = [&](int i, const char** start, const char** stop) {
    *start = begin + line_offsets[i];
    *stop = i + 1 < line_offsets.Size ? begin + line_offsets[i + 1] - 1 : end;
  };
  const char* start = nullptr;
  const char* stop = nullptr;
  // Which lines pass is known only after testing each one, so the clipper serves just the
  // unfiltered log.
  if (filter.IsActive()) {
    for (int i = 0; i < line_offsets.Size; ++i) {
      line(i, &start, &stop);
      if (filter.PassFilter(start, stop)) ImGui::TextUnformatted(start, stop);
    }
  } else {
    ImGuiListClipper clipper;
    clipper.Begin(line_offsets.Size);
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        line(i, &start, &stop);
        ImGui::TextUnformatted(start, stop);
      }
    }
    clipper.End();
  }
  ImGui::PopStyleVar();
  // Follows new lines only when the view is already at the bottom, so a reader who scrolled up
  // stays there.
  if (auto_scroll && ImGui::GetScrollY() >= ImGui::GetScrollMaxY()) ImGui::SetScrollHereY(1.0f);
  ImGui::EndChild();
  ImGui::End();
}

std::unique_ptr<LogWindow>& ProcessLogWindow() { return g_process_log_window; }

}  // namespace Zelk::DebugView
