#pragma once

#include <imgui.h>

namespace Zelk::DebugView {

// Each theme writes into the given style, or the current context's when none is given. Our Dear
// ImGui has no docking, so the docking colours are left out; its table colours keep their values.

// Sizes and colours of the light grey theme.
void ApplyGreyTheme(ImGuiStyle* style = nullptr);
// The grey theme with a see-through active title bar and white tabs.
void ApplyGreyThemeVariant(ImGuiStyle* style = nullptr);
// ImGui's classic colours with blue-grey frames, headers and buttons; sizes untouched.
void ApplyBlueGreyTheme(ImGuiStyle* style = nullptr);
// Picks one of the three themes for the current style; a pick of the entry already selected
// applies it again. Returns whether an entry was picked.
bool ThemeCombo(const char* label, int* selected);

// A widget context whose style starts as the grey theme, as every context of our debug windows
// does. Made current when no context is.
ImGuiContext* CreateWidgetContext(ImFontAtlas* fonts = nullptr);

}  // namespace Zelk::DebugView
