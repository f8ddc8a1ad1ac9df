#pragma once

#include <imgui.h>

#include <string>
#include <vector>

namespace Zelk::DebugView {

// Four integer fields of a colour on one line, each a quarter of the item width. A value above
// 255 is stored as 255 and shown in red for the frame, one below 0 as 0 in yellow. Returns true.
bool ColorIntEdit4(const char* label, int values[4], bool editable);
// One row of seven float fields.
bool InputFloat7(const char* label, float values[7], const char* format = "%.3f", ImGuiInputTextFlags flags = 0);
// A one-line text field over a string. It edits at least 255 bytes, and a longer string is
// shown and edited whole.
bool InputString(const char* label, std::string* text, ImGuiInputTextFlags flags = 0,
                 ImGuiInputTextCallback callback = nullptr, void* user_data = nullptr);
// A multi-line text field over a string, through one edit buffer shared by all calls that grows
// by doubling up to 1 MiB. A longer text is shown read-only, cut at the buffer's end.
bool InputStringMultiline(const char* label, std::string* text, ImVec2 size = ImVec2(0, 0),
                          ImGuiInputTextFlags flags = 0, ImGuiInputTextCallback callback = nullptr,
                          void* user_data = nullptr);
// A combo over the texts. A click stores the entry's index (when an index is given); the result
// is always false.
bool ComboStrings(const char* label, int* index, const std::vector<std::string>& items, ImGuiComboFlags flags = 0);

// Size of the shared multi-line edit buffer at most.
constexpr std::size_t kMultilineBufferMax = 1048576;

}  // namespace Zelk::DebugView
