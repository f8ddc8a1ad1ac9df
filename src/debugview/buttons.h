#pragma once

#include <imgui.h>

#include <vector>

namespace Zelk::DebugView {

// A button without a frame border; when not enabled it is drawn and behaves as disabled.
bool FlatButton(const char* label, ImVec2 size = ImVec2(0, 0), bool enabled = true);
// ImGui's button with explicit button flags.
bool FlagButton(const char* label, ImVec2 size, ImGuiButtonFlags flags);
// A button that cannot be pressed, sized to its text and sitting on the text baseline.
bool TextButton(const char* label);

// Picture buttons over three textures: normal, hovered, pressed. Fewer than three textures give
// false and draw nothing. A frame padding below 0 takes the style's.
bool ImageButtonSelectable(const std::vector<unsigned int>& textures, bool selected, ImVec2 size,
                           ImVec2 uv0 = ImVec2(0, 0), ImVec2 uv1 = ImVec2(1, 1), int frame_padding = -1,
                           ImVec4 background = ImVec4(0, 0, 0, 0), ImVec4 tint = ImVec4(1, 1, 1, 1));
bool ImageButtonStates(const std::vector<unsigned int>& textures, ImVec2 size, ImVec2 uv0 = ImVec2(0, 0),
                       ImVec2 uv1 = ImVec2(1, 1), int frame_padding = -1, ImVec4 background = ImVec4(0, 0, 0, 0),
                       ImVec4 tint = ImVec4(1, 1, 1, 1));

}  // namespace Zelk::DebugView
