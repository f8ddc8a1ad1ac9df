#pragma once

#include <imgui.h>

namespace Zelk::DebugView {

// A line plot of count floats read every `stride` bytes from values, starting at `offset`, drawn
// two pixels thick in the given colour; the hovered segment takes the style's hovered-plot colour.
// Scale limits of FLT_MAX are taken from the values.
void PlotLinesColored(const char* label, const float* values, int count, int offset, const char* overlay,
                      float scale_min, float scale_max, ImVec2 graph_size, int stride, ImU32 colour);

}  // namespace Zelk::DebugView
