#include "debugview/menus.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "debugview/style_pairs.h"

namespace Zelk::DebugView {
namespace {

// ImGui draws a submenu's arrow as the last shape of the menu item: a filled triangle of three
// points, six with an anti-aliased fringe (inner and outer point in pairs).
struct StockArrow {
  int first = 0;
  int count = 0;
  ImVec2 corner;  // top-left of the font-size box the arrow was centred in
  ImU32 colour = 0;
};

bool FindStockArrow(const ImDrawList* draw_list, int first_vertex, StockArrow* arrow) {
  const bool fringe = (draw_list->Flags & ImDrawListFlags_AntiAliasedFill) != 0;
  arrow->count = fringe ? 6 : 3;
  arrow->first = draw_list->VtxBuffer.Size - arrow->count;
  if (arrow->first < first_vertex) return false;
  ImVec2 low(FLT_MAX, FLT_MAX);
  ImVec2 high(-FLT_MAX, -FLT_MAX);
  for (int i = arrow->first; i < draw_list->VtxBuffer.Size; i += fringe ? 2 : 1) {
    ImVec2 p = draw_list->VtxBuffer[i].pos;
    if (fringe) p = (p + draw_list->VtxBuffer[i + 1].pos) * 0.5f;
    low = ImMin(low, p);
    high = ImMax(high, p);
  }
  const float font_size = ImGui::GetFontSize();
  arrow->corner = (low + high - ImVec2(font_size, font_size)) * 0.5f;
  arrow->colour = draw_list->VtxBuffer[arrow->first].col;
  return true;
}

}  // namespace

bool BeginMenuBar() {
  if (!ImGui::BeginMenuBar()) return false;
  PushMenuStyle();
  return true;
}

void EndMenuBar() {
  PopMenuStyle();
  ImGui::EndMenuBar();
}

bool BeginMainMenuBar() {
  if (!ImGui::BeginMainMenuBar()) return false;
  PushMenuStyle();
  return true;
}

void EndMainMenuBar() {
  PopMenuStyle();
  ImGui::EndMainMenuBar();
}

bool BeginMenuScaled(const char* label, bool enabled, float arrow_scale) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  // ImGui cannot scale the arrow, so its own is made invisible and ours drawn over it.
  ImDrawList* draw_list = window->DrawList;
  // Menu bars lay their items out horizontally, and their menus have no arrow.
  const bool in_menu_bar = window->DC.LayoutType == ImGuiLayoutType_Horizontal;
  const int first_vertex = draw_list->VtxBuffer.Size;
  const bool open = ImGui::BeginMenu(label, enabled);
  StockArrow arrow;
  if (!in_menu_bar && FindStockArrow(draw_list, first_vertex, &arrow)) {
    for (int i = arrow.first; i < arrow.first + arrow.count; ++i) draw_list->VtxBuffer[i].col = 0;
    const ImVec2 corner = arrow.corner + ImVec2(0.0f, ImGui::GetStyle().FramePadding.y);
    ImGui::RenderArrow(draw_list, corner, arrow.colour, ImGuiDir_Right, arrow_scale);
  }
  return open;
}

}  // namespace Zelk::DebugView
