#pragma once

#include <imgui.h>

namespace Zelk::DebugView {

// Stays on the line, `spacing` pixels on, and draws a vertical separator.
void VerticalSeparator(float spacing);
// A ring of dots that grow and take colour a as a wave runs round it (colours' alpha unused).
// False when the item is clipped or there are no dots.
bool Spinner(const char* label, ImVec4 colour_a, ImVec4 colour_b, int dots, float radius, float speed);
// When the last item is hovered and the text is not empty: a tooltip with the text, wrapped at
// 35 font sizes, over a background of the given alpha. Returns whether it was shown.
bool HelpTooltip(const char* text, float background_alpha);

}  // namespace Zelk::DebugView
