/*
 * Draws unframed tree nodes as filled rows, with the arrow of an openable node at the right end.
 * Framed nodes go straight to ImGui; the others run measure, ItemSize, ItemAdd, ButtonBehavior and
 * drawing here. The open state lives in the window's state storage under the node's id and is read
 * back on each call. When a call returns true without NoTreePushOnOpen, the id has been pushed and
 * the caller must match it with ImGui::TreePop.
 */
#include "debugview/tree_node.h"

#include <imgui_internal.h>

namespace Zelk::DebugView {

bool TreeNodeEx(ImGuiID id, ImGuiTreeNodeFlags flags, const char* label, const char* label_end) {
  if ((flags & ImGuiTreeNodeFlags_Framed) != 0) return ImGui::TreeNodeBehavior(id, flags, label, label_end);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const ImGuiContext& g = *GImGui;
  const ImGuiStyle& style = g.Style;
  if (label_end == nullptr) label_end = ImGui::FindRenderedTextEnd(label);
  const ImVec2 label_size = ImGui::CalcTextSize(label, label_end, false);
  // On a fresh line the base offset is 0, so a 13-pixel font gives a 13-pixel row. Beside a framed
  // widget with a vertical padding of 3 the offset is 3 and the row grows to 19.
  const ImVec2 padding(style.FramePadding.x, ImMin(window->DC.CurrLineTextBaseOffset, style.FramePadding.y));
  const float row_height =
      ImMax(ImMin(window->DC.CurrLineSize.y, g.FontSize + style.FramePadding.y * 2.0f), label_size.y + padding.y * 2);
  const bool full_width = (flags & ImGuiTreeNodeFlags_SpanFullWidth) != 0;
  const ImRect row(ImVec2(full_width ? window->WorkRect.Min.x : window->DC.CursorPos.x, window->DC.CursorPos.y),
                   ImVec2(window->WorkRect.Max.x, window->DC.CursorPos.y + row_height));
  const float text_offset_x = g.FontSize + padding.x * 2.0f;
  const float text_offset_y = ImMax(padding.y, window->DC.CurrLineTextBaseOffset);
  const ImVec2 text_pos(window->DC.CursorPos.x + text_offset_x, window->DC.CursorPos.y + text_offset_y);
  const float text_width = g.FontSize + (label_size.x > 0.0f ? label_size.x + padding.x * 2.0f : 0.0f);
  // Only the text width is reported to the layout, so a row reaching the window's edge doesn't
  // widen the content.
  ImGui::ItemSize(ImVec2(text_width, row_height), padding.y);

  ImRect clickable = row;
  if (!full_width) clickable.Max.x = row.Min.x + text_width + style.ItemSpacing.x * 2.0f;
  const bool is_leaf = (flags & ImGuiTreeNodeFlags_Leaf) != 0;
  const bool is_bullet = (flags & ImGuiTreeNodeFlags_Bullet) != 0;
  // Read before the clipping test, because the result is returned and decides the push even for a
  // node that is out of view.
  bool is_open = ImGui::TreeNodeBehaviorIsOpen(id, flags);
  const bool push_on_open = (flags & ImGuiTreeNodeFlags_NoTreePushOnOpen) == 0;
  if (!ImGui::ItemAdd(clickable, id)) {
    // A clipped open node must still push its id, or the caller's TreePop would be unbalanced.
    if (is_open && push_on_open) ImGui::TreePushOverrideID(id);
    return is_open;
  }

  ImGuiButtonFlags button_flags = ImGuiButtonFlags_None;
  if ((flags & ImGuiTreeNodeFlags_AllowItemOverlap) != 0) button_flags |= ImGuiButtonFlags_AllowItemOverlap;
  if ((flags & ImGuiTreeNodeFlags_OpenOnDoubleClick) != 0)
    button_flags |= ImGuiButtonFlags_PressedOnClickRelease | ImGuiButtonFlags_PressedOnDoubleClick;
  bool hovered = false;
  bool held = false;
  const bool pressed = ImGui::ButtonBehavior(clickable, id, &hovered, &held, button_flags);
  // A leaf can be pressed but never changes its open state.
  if (pressed && !is_leaf) {
    // The arrow sits at the right end of the row, so that is where an open-on-arrow node opens.
    const bool over_arrow = g.IO.MousePos.x >= row.Max.x - row_height;
    // A plain click toggles only when neither open flag is set; activation by keyboard or gamepad
    // toggles regardless of them.
    bool toggle =
        (flags & (ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_OpenOnDoubleClick)) == 0 || g.NavActivateId == id;
    if ((flags & ImGuiTreeNodeFlags_OpenOnArrow) != 0 && over_arrow) toggle = true;
    // MouseDoubleClicked holds only in the frame of the second click, so the release that follows
    // doesn't toggle the node back.
    if ((flags & ImGuiTreeNodeFlags_OpenOnDoubleClick) != 0 && g.IO.MouseDoubleClicked[0]) toggle = true;
    if (toggle) {
      is_open = !is_open;
      // Stored for the next frame; the local is_open already gives this frame's arrow, push and
      // result.
      window->DC.StateStorage->SetInt(id, is_open);
      GImGui->LastItemData.StatusFlags |= ImGuiItemStatusFlags_ToggledOpen;
    }
  }
  if ((flags & ImGuiTreeNodeFlags_AllowItemOverlap) != 0) ImGui::SetItemAllowOverlap();

  ImDrawList* draw_list = window->DrawList;
  const ImU32 text_colour = ImGui::GetColorU32(ImGuiCol_Text);
  // The fill comes first so that bullet, arrow and label are drawn on top of it.
  ImGui::RenderFrame(row.Min, row.Max, ImGui::GetColorU32(ImGuiCol_Header), false);
  const bool selected = (flags & ImGuiTreeNodeFlags_Selected) != 0;
  // RenderNavHighlight itself draws nothing unless this node has the navigation focus.
  if (hovered || selected) ImGui::RenderNavHighlight(row, id, ImGuiNavHighlightFlags_TypeThin);
  if (is_bullet) {
    ImGui::RenderBullet(draw_list, ImVec2(text_pos.x - text_offset_x * 0.5f, text_pos.y + g.FontSize * 0.5f),
                        text_colour);
  } else if (!is_leaf) {
    ImGui::RenderFrame(clickable.Min, clickable.Max,
                       ImGui::GetColorU32(hovered ? ImGuiCol_ButtonHovered : ImGuiCol_Header), false);
    // Starts one row height before the right edge, the same boundary that over_arrow tests; keep
    // the two in step.
    const ImVec2 arrow(row.Max.x - row_height, row.Min.y + text_offset_y + 0.07f * g.FontSize);
    const ImU32 arrow_colour = is_open ? ImGui::GetColorU32(ImVec4(0.98f, 0.0f, 0.08f, 1.0f)) : text_colour;
    ImGui::RenderArrow(draw_list, arrow, arrow_colour, is_open ? ImGuiDir_Down : ImGuiDir_Right, 0.7f);
  }
  if (g.LogEnabled) ImGui::LogRenderedText(&text_pos, ">");
  ImGui::RenderText(text_pos, label, label_end, false);
  if (is_open && push_on_open) ImGui::TreePushOverrideID(id);
  return is_open;
}

bool TreeNodeOpen(const char* label) {
  // The id depends on the label and the current id stack, so equal labels in one scope share their
  // open state.
  return TreeNodeEx(ImGui::GetID(label), ImGuiTreeNodeFlags_SpanFullWidth | ImGuiTreeNodeFlags_DefaultOpen, label);
}

}  // namespace Zelk::DebugView
