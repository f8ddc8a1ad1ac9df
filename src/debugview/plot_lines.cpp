/*
 * Draws a line plot as an ImGui item in a colour chosen by the caller. The function reserves the
 * space, settles the value scale, finds the segment under the pointer for the tooltip, and then
 * draws the segments, the overlay and the label. All values are read through Series, whose
 * arithmetic relies on the checks made before it is built.
 */
#include "debugview/plot_lines.h"

#include <imgui_internal.h>

#include <cfloat>
#include <cstdint>

namespace Zelk::DebugView {
namespace {

struct Series {
  const float* values;
  int count;
  int offset;
  int stride;
  float At(int index) const {
    // Treats the values as a ring: with count 5 and offset 3, the indexes 0 to 4 read elements 3,
    // 4, 0, 1, 2. The count must be positive and the offset not negative.
    const int wrapped = (index + offset) % count;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(values);
    return *reinterpret_cast<const float*>(bytes + static_cast<std::size_t>(wrapped) * stride);
  }
};

}  // namespace

void PlotLinesColored(const char* label, const float* values, int count, int offset, const char* overlay,
                      float scale_min, float scale_max, ImVec2 graph_size, int stride, ImU32 colour) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImGuiID id = window->GetID(label);
  const ImVec2 label_size = ImGui::CalcTextSize(label, nullptr, true);
  if (graph_size.x == 0.0f) graph_size.x = ImGui::CalcItemWidth();
  if (graph_size.y == 0.0f) graph_size.y = label_size.y + style.FramePadding.y * 2.0f;
  const ImRect frame(window->DC.CursorPos, window->DC.CursorPos + graph_size);
  const ImRect inner(frame.Min + style.FramePadding, frame.Max - style.FramePadding);
  // Covers the label too, so the layout leaves room for it; text from "##" on is hidden and has no
  // width.
  const ImRect total(frame.Min,
                     frame.Max + ImVec2(label_size.x > 0.0f ? style.ItemInnerSpacing.x + label_size.x : 0.0f, 0.0f));
  ImGui::ItemSize(total, style.FramePadding.y);
  if (!ImGui::ItemAdd(total, 0, &frame)) return;
  const bool hovered = ImGui::ItemHoverable(frame, id);
  ImGui::RenderFrame(frame.Min, frame.Max, ImGui::GetColorU32(ImGuiCol_FrameBg), true, style.FrameRounding);

  // Unreadable input or fewer than two values still gives the frame, overlay and label, just no
  // lines.
  const bool readable = values != nullptr && stride >= static_cast<int>(sizeof(float)) && offset >= 0;
  if (readable && count >= 2) {
    const Series series{values, count, offset, stride};
    // Each limit is replaced on its own, so a caller may fix one and leave the other to the data.
    if (scale_min == FLT_MAX || scale_max == FLT_MAX) {
      float low = FLT_MAX;
      float high = -FLT_MAX;
      for (int i = 0; i < count; ++i) {
        low = ImMin(low, series.At(i));
        high = ImMax(high, series.At(i));
      }
      if (scale_min == FLT_MAX) scale_min = low;
      if (scale_max == FLT_MAX) scale_max = high;
    }
    const int segments = count - 1;
    int hovered_segment = -1;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    if (hovered && inner.Contains(mouse)) {
      // Staying below 1 keeps the segment's right end inside the data: with 5 values there are 4
      // segments, and 0.9999 * 4 gives segment 3, whose end is value 4.
      const float t = ImClamp((mouse.x - inner.Min.x) / inner.GetWidth(), 0.0f, 0.9999f);
      hovered_segment = static_cast<int>(t * segments);
      ImGui::SetTooltip("%d: %8.4g\n%d: %8.4g", hovered_segment, series.At(hovered_segment), hovered_segment + 1,
                        series.At(hovered_segment + 1));
    }
    const float range = scale_max - scale_min;
    auto point = [&](int i) {
      // Values outside the scale are held at the edge, and a scale without extent gives a line at
      // mid-height. On a scale from 0 to 10, 2.5 gives level 0.25, a quarter of the height above
      // the bottom because y grows downwards.
      const float level = range != 0.0f ? ImSaturate((series.At(i) - scale_min) / range) : 0.5f;
      return ImVec2(inner.Min.x + inner.GetWidth() * i / segments, inner.Max.y - inner.GetHeight() * level);
    };
    const ImU32 hovered_colour = ImGui::GetColorU32(ImGuiCol_PlotLinesHovered);
    for (int i = 0; i < segments; ++i)
      window->DrawList->AddLine(point(i), point(i + 1), i == hovered_segment ? hovered_colour : colour, 2.0f);
  }
  if (overlay != nullptr) ImGui::RenderTextClipped(frame.Min, frame.Max, overlay, nullptr, nullptr, ImVec2(0.5f, 0.0f));
  if (label_size.x > 0.0f) ImGui::RenderText(ImVec2(frame.Max.x + style.ItemInnerSpacing.x, inner.Min.y), label);
}

}  // namespace Zelk::DebugView
