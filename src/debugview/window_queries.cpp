/*
 * Thin access to ImGui's current window, style and display size, plus docking switches that do
 * nothing.
 */
#include "debugview/window_queries.h"

#include <imgui_internal.h>

namespace Zelk::DebugView {

bool HideTabBar() { return false; }
bool ShowTabBar() { return false; }
bool HideWindowMenuButton() { return false; }
bool HideCloseButton() { return false; }

bool LockWindowMove(bool lock) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (lock) {
    // Changes the live window record, since the public interface takes this flag only through
    // Begin.
    window->Flags |= ImGuiWindowFlags_NoMove;
  } else {
    window->Flags &= ~ImGuiWindowFlags_NoMove;
  }
  return true;
}

ImVec2 WindowWidthAndTitleHeight() {
  // The read variant doesn't mark the window as written to, so a mere query leaves it untouched.
  const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
  return ImVec2(window->SizeFull.x, window->TitleBarHeight());
}

float CurrentFrameHeight() { return ImGui::GetFontSize() + ImGui::GetStyle().FramePadding.y * 2.0f; }

ImVec2 GetStyleFramePadding() { return ImGui::GetStyle().FramePadding; }

ImVec2 GetStyleWindowPadding() { return ImGui::GetStyle().WindowPadding; }

ImVec2 GetDisplaySize() { return ImGui::GetIO().DisplaySize; }

WindowCorners WindowRect(const char* name) {
  // A window that ImGui remembers but that isn't shown now is still found, with its last
  // rectangle.
  const ImGuiWindow* window = name != nullptr ? ImGui::FindWindowByName(name) : nullptr;
  if (window == nullptr) return {};
  return {window->Pos, window->Pos + window->Size};
}

}  // namespace Zelk::DebugView
