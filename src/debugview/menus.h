#pragma once

namespace Zelk::DebugView {

// Menu bars of our debug windows, drawn inside PushMenuStyle and PopMenuStyle: the begin pushes
// the style once the bar will be drawn and the end pops it. Use them in place of ImGui's own.
bool BeginMenuBar();
void EndMenuBar();
bool BeginMainMenuBar();
void EndMainMenuBar();

// ImGui's menu, whose submenu arrow (inside a menu, not in a menu bar) is drawn at the given
// scale and lowered by the vertical frame padding.
bool BeginMenuScaled(const char* label, bool enabled = true, float arrow_scale = 1.0f);

}  // namespace Zelk::DebugView
