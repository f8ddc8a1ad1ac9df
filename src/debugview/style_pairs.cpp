/*
 * Pushes and pops groups of ImGui colours, style variables and item flags. Nothing is stored here:
 * the stacks belong to the current ImGui context, so pairs must nest and close within the frame
 * that opened them.
 */
#include "debugview/style_pairs.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace Zelk::DebugView {

void PushMenuStyle() {
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.67f, 0.67f, 0.67f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(0.24f, 0.24f, 0.24f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_Header, ImVec4(0.35f, 0.35f, 0.35f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImVec4(0.29f, 0.29f, 0.29f, 1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 0.0f);
}

void PopMenuStyle() {
  // Must equal the number of colours pushed in PushMenuStyle; a wrong count would leave the stack
  // unbalanced for later widgets.
  ImGui::PopStyleColor(4);
  ImGui::PopStyleVar(1);
}

void PushDarkPanelStyle() {
  const ImVec4 dark(0.24f, 0.24f, 0.24f, 1.0f);
  const ImVec4 clear(0.0f, 0.0f, 0.0f, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, dark);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, dark);
  ImGui::PushStyleColor(ImGuiCol_Button, clear);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, clear);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, clear);
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 1.0f, 1.0f, 1.0f));
}

// Two backgrounds, three button states and the text make six.
void PopDarkPanelStyle() { ImGui::PopStyleColor(6); }

void PushLightPanelStyle(bool flag) {
  if (!flag) return;
  const ImVec4 light(0.81f, 0.81f, 0.81f, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, light);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, light);
}

void PopLightPanelStyle(bool flag) {
  if (flag) ImGui::PopStyleColor(2);
}

void BeginDisabled(bool flag) {
  if (!flag) return;
  ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
  // Reads the alpha in force, so nested calls multiply: 1.0 becomes 0.5, then 0.25.
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.5f);
}

void EndDisabled(bool flag) {
  if (!flag) return;
  // Item flags and style variables have separate stacks, so the order of these two pops is free.
  ImGui::PopItemFlag();
  ImGui::PopStyleVar(1);
}

void PushKeepPopupOpen() { ImGui::PushItemFlag(ImGuiItemFlags_SelectableDontClosePopup, true); }

void PopKeepPopupOpen() { ImGui::PopItemFlag(); }

}  // namespace Zelk::DebugView
