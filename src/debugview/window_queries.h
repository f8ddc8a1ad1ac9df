#pragma once

#include <imgui.h>

namespace Zelk::DebugView {

// Dock-node settings of the current window. Our Dear ImGui has no docking, so no window is ever
// docked: each answers false and changes nothing.
bool HideTabBar();
bool ShowTabBar();
bool HideWindowMenuButton();
bool HideCloseButton();

// Sets or clears the no-move flag of the current window for this frame, so that a drag on a
// picture pans it rather than moving the window. Returns true.
bool LockWindowMove(bool lock);

// The current window's full (uncollapsed) width and its title-bar height (0 without a title bar).
ImVec2 WindowWidthAndTitleHeight();
// Font size plus the vertical frame padding on both sides.
float CurrentFrameHeight();
ImVec2 GetStyleFramePadding();
ImVec2 GetStyleWindowPadding();
ImVec2 GetDisplaySize();

struct WindowCorners {
  ImVec2 min;
  ImVec2 max;
};
// The corners of the named window (position and position + size); zeros when there is none.
WindowCorners WindowRect(const char* name);

}  // namespace Zelk::DebugView
