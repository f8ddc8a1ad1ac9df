/*
 * Draws check boxes and radio buttons whose box side the caller chooses. LayOutToggle reserves one
 * item for box and label, runs ImGui's button logic on it and fills a Toggle; the public functions
 * draw the box and mark from that record, and FinishToggle logs the state and draws the label.
 * When layout reports false, nothing is drawn and the caller's value stays as it was.
 */
#include "debugview/toggles.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace Zelk::DebugView {
namespace {

// A box and its label laid out as one item, with the pointer's effect on it.
struct Toggle {
  ImRect box;
  ImRect total;
  ImVec2 label_pos;
  ImVec2 label_size;
  ImGuiID id = 0;
  bool hovered = false;
  bool held = false;
  bool pressed = false;
};

bool LayOutToggle(const char* label, float box_size, Toggle* toggle) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const ImGuiStyle& style = ImGui::GetStyle();
  toggle->id = window->GetID(label);
  toggle->label_size = ImGui::CalcTextSize(label, nullptr, true);
  const float frame_height = ImGui::GetFrameHeight();
  // With a 13-pixel label and a vertical padding of 3, a request of 16 gives min(16, 13 - 3) = 10,
  // while 0 gives the full frame height of 19.
  const float side = box_size != 0.0f ? ImMin(box_size, toggle->label_size.y - style.FramePadding.y) : frame_height;
  const ImVec2 corner = window->DC.CursorPos;
  // A label with no visible text, such as "##id", adds no spacing, so the item is just the box.
  const float label_width = toggle->label_size.x > 0.0f ? style.ItemInnerSpacing.x + toggle->label_size.x : 0.0f;
  toggle->total = ImRect(corner, corner + ImVec2(side + label_width, toggle->label_size.y + style.FramePadding.y * 2));
  ImGui::ItemSize(toggle->total, style.FramePadding.y);
  // ItemSize has already advanced the cursor, so a clipped toggle still takes its place in the
  // layout.
  if (!ImGui::ItemAdd(toggle->total, toggle->id)) return false;
  toggle->pressed = ImGui::ButtonBehavior(toggle->total, toggle->id, &toggle->hovered, &toggle->held);
  // The box is centred in the frame height, whatever its own side.
  const float inset = (frame_height - side) * 0.5f;
  // With a frame height of 19 and a side of 10 the inset is 4.5 on both axes.
  toggle->box = ImRect(corner + ImVec2(inset, inset), corner + ImVec2(inset + side, inset + side));
  toggle->label_pos = ImVec2(toggle->box.Max.x + style.ItemInnerSpacing.x, corner.y + style.FramePadding.y);
  return true;
}

ImGuiCol FrameColourOf(const Toggle& toggle) {
  // Holding the button but sliding off the item drops back to the plain colour, since the active
  // one needs both held and hovered.
  return toggle.held && toggle.hovered ? ImGuiCol_FrameBgActive
         : toggle.hovered              ? ImGuiCol_FrameBgHovered
                                       : ImGuiCol_FrameBg;
}

void FinishToggle(const Toggle& toggle, const char* label, const char* log_text) {
  // Logged before the label is rendered, so captured text reads "[x] name".
  if (GImGui->LogEnabled) ImGui::LogRenderedText(&toggle.label_pos, log_text);
  if (toggle.label_size.x > 0.0f) ImGui::RenderText(toggle.label_pos, label);
}

}  // namespace

bool CheckboxSized(const char* label, bool* value, float box_size) {
  Toggle toggle;
  // A null value is refused before layout, so it takes no space either.
  if (value == nullptr || !LayOutToggle(label, box_size, &toggle)) return false;
  // The flip comes before drawing, so the mark shows the new state in the same frame.
  if (toggle.pressed) {
    *value = !*value;
    ImGui::MarkItemEdited(toggle.id);
  }
  const ImGuiStyle& style = ImGui::GetStyle();
  ImDrawList* draw_list = ImGui::GetWindowDrawList();
  const float side = toggle.box.GetWidth();
  ImGui::RenderNavHighlight(toggle.total, toggle.id);
  // The fill is fully transparent: only the frame's border shows, when the style has one.
  ImGui::RenderFrame(toggle.box.Min, toggle.box.Max, ImGui::GetColorU32(FrameColourOf(toggle), 0.0f), true,
                     style.FrameRounding);
  const ImU32 mark = ImGui::GetColorU32(ImGuiCol_CheckMark);
  // The mixed state wins over *value and shows a filled square. For a side of 19 the pad is
  // floor(5.27) = 5, leaving a square of 9.
  if ((GImGui->LastItemData.InFlags & ImGuiItemFlags_MixedValue) != 0) {
    const float pad = ImMax(1.0f, ImFloor(side / 3.6f));
    draw_list->AddRectFilled(toggle.box.Min + ImVec2(pad, pad), toggle.box.Max - ImVec2(pad, pad), mark,
                             style.FrameRounding);
  } else if (*value) {
    // For a side of 19 the pad is 3 and the check mark is 13 wide.
    const float pad = ImMax(1.0f, ImFloor(side / 6.0f));
    ImGui::RenderCheckMark(draw_list, toggle.box.Min + ImVec2(pad, pad), mark, side - pad * 2.0f);
  }
  FinishToggle(toggle, label, *value ? "[x]" : "[ ]");
  return toggle.pressed;
}

bool RadioButtonSized(const char* label, bool active, float box_size) {
  Toggle toggle;
  if (!LayOutToggle(label, box_size, &toggle)) return false;
  const ImGuiStyle& style = ImGui::GetStyle();
  ImDrawList* draw_list = ImGui::GetWindowDrawList();
  const float side = toggle.box.GetWidth();
  // Rounds the centre to a whole pixel.
  const ImVec2 centre = ImFloor(toggle.box.GetCenter() + ImVec2(0.5f, 0.5f));
  // A side of 19 gives a radius of 9; the active dot below then has a pad of 3 and a radius of 6.
  const float radius = (side - 1.0f) * 0.5f;
  ImGui::RenderNavHighlight(toggle.total, toggle.id);
  draw_list->AddCircleFilled(centre, radius, ImGui::GetColorU32(FrameColourOf(toggle)), 16);
  if (active) {
    const float pad = ImMax(1.0f, ImFloor(side / 6.0f));
    draw_list->AddCircleFilled(centre, radius - pad, ImGui::GetColorU32(ImGuiCol_CheckMark), 16);
  }
  if (style.FrameBorderSize > 0.0f) {
    // The shadow goes first, one pixel down and right, so that the border is drawn over it.
    draw_list->AddCircle(centre + ImVec2(1, 1), radius, ImGui::GetColorU32(ImGuiCol_BorderShadow), 16,
                         style.FrameBorderSize);
    draw_list->AddCircle(centre, radius, ImGui::GetColorU32(ImGuiCol_Border), 16, style.FrameBorderSize);
  }
  FinishToggle(toggle, label, active ? "(x)" : "( )");
  return toggle.pressed;
}

bool RadioButtonIntSized(const char* label, int* value, int button_value, float box_size) {
  if (value == nullptr) return false;
  const bool pressed = RadioButtonSized(label, *value == button_value, box_size);
  // Stored after drawing, so this button shows as active from its next draw. Pressing the button
  // already active still returns true.
  if (pressed) *value = button_value;
  return pressed;
}

}  // namespace Zelk::DebugView
