#pragma once

#include <imgui.h>

namespace Zelk::DebugView {

// ImGui's tree node, except for nodes without a frame: their whole row is filled with the Header
// colour and an openable node draws its arrow at the right end of the row, red while open.
bool TreeNodeEx(ImGuiID id, ImGuiTreeNodeFlags flags, const char* label, const char* label_end = nullptr);
// A node spanning the full width, open at first.
bool TreeNodeOpen(const char* label);

}  // namespace Zelk::DebugView
