/*
 * Draws a thin slider and a filled drag field straight on Dear ImGui's internal API. Both take the
 * same path: LayOut reserves the item, FormatFor settles the format, Activate claims ImGui's
 * active id, and then either a text input takes over the frame or an ImGui behaviour function
 * updates the value before its text is drawn. ScalarItem lives for one call; what lasts between
 * frames, such as the active id, is kept in the ImGui context.
 */
#include "debugview/scalar_widgets.h"

#include <imgui_internal.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <string>

namespace Zelk::DebugView {
namespace {

// The frame, the whole item and the id of a framed scalar widget, once it has been laid out.
struct ScalarItem {
  ImGuiID id = 0;
  ImRect frame;
  bool hovered = false;
};

// False means the window skips its items or this one is clipped; the widget then draws nothing and
// reports no change.
bool LayOut(const char* label, bool inputable, ScalarItem* item) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const ImGuiStyle& style = ImGui::GetStyle();
  item->id = window->GetID(label);
  const ImVec2 label_size = ImGui::CalcTextSize(label, nullptr, true);
  const ImVec2 corner = window->DC.CursorPos;
  // A label starting with "##" measures zero wide but still one line high, so the frame keeps its
  // height: 13 pixels of text with a padding of 3 give 19.
  item->frame = ImRect(corner, corner + ImVec2(ImGui::CalcItemWidth(), label_size.y + style.FramePadding.y * 2.0f));
  const float label_width = label_size.x > 0.0f ? style.ItemInnerSpacing.x + label_size.x : 0.0f;
  const ImRect total(item->frame.Min, item->frame.Max + ImVec2(label_width, 0.0f));
  // The cursor advances before ItemAdd can refuse the item, so a clipped widget still takes its
  // room and the layout does not shift while scrolling.
  ImGui::ItemSize(total, style.FramePadding.y);
  if (!ImGui::ItemAdd(total, item->id, &item->frame, inputable ? ImGuiItemFlags_Inputable : 0)) return false;
  item->hovered = ImGui::ItemHoverable(item->frame, item->id);
  return true;
}

const char* FormatFor(ImGuiDataType data_type, const char* format) {
  if (format == nullptr) return ImGui::DataTypeGetInfo(data_type)->PrintFmt;
  // The result may point into PatchIntFormat's shared string, so it must not be kept past the
  // current widget call.
  if (data_type == ImGuiDataType_S32 && std::strcmp(format, "%d") != 0) return PatchIntFormat(format);
  return format;
}

// Takes the item active when it is clicked (unless the pointer may not touch it), tabbed to or
// activated by navigation; answers whether it should show its text input instead.
bool Activate(const ScalarItem& item, bool pointer_allowed, bool wants_text_input) {
  ImGuiContext& g = *GImGui;
  // A text input opened in an earlier frame keeps the item without a new click.
  if (ImGui::TempInputIsActive(item.id)) return true;
  // ItemAdd records this flag for the last item, so no other item may be submitted between LayOut
  // and this call.
  const bool tabbed = (g.LastItemData.StatusFlags & ImGuiItemStatusFlags_FocusedByTabbing) != 0;
  const bool clicked = pointer_allowed && item.hovered && g.IO.MouseClicked[0];
  const bool double_clicked = pointer_allowed && item.hovered && g.IO.MouseDoubleClicked[0];
  const bool by_nav = g.NavActivateId == item.id || g.NavActivateInputId == item.id;
  if (!(tabbed || clicked || by_nav)) return false;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGui::SetActiveID(item.id, window);
  ImGui::SetFocusID(item.id, window);
  ImGui::FocusWindow(window);
  // SetActiveID clears this mask, so the claim has to follow it; without the claim, left and right
  // would move the navigation focus as well.
  g.ActiveIdUsingNavDirMask |= (1 << ImGuiDir_Left) | (1 << ImGuiDir_Right);
  // A plain click or NavActivateId alone leaves the item to the slider or drag behaviour; the
  // other ways in open the text input.
  return tabbed || g.NavActivateInputId == item.id || (clicked && g.IO.KeyCtrl) || (wants_text_input && double_clicked);
}

bool TextInput(const ScalarItem& item, const char* label, ImGuiDataType data_type, void* value, const char* format,
               ImGuiSliderFlags flags, const void* minimum, const void* maximum) {
  // Without AlwaysClamp the limits are withheld, so a typed number may lie outside them.
  const bool clamp = (flags & ImGuiSliderFlags_AlwaysClamp) != 0;
  return ImGui::TempInputScalar(item.frame, item.id, label, data_type, value, format, clamp ? minimum : nullptr,
                                clamp ? maximum : nullptr);
}

ImU32 FrameColour(const ScalarItem& item) {
  const ImGuiContext& g = *GImGui;
  return ImGui::GetColorU32(g.ActiveId == item.id ? ImGuiCol_FrameBgActive
                            : item.hovered        ? ImGuiCol_FrameBgHovered
                                                  : ImGuiCol_FrameBg);
}

void DrawValueAndLabel(const ScalarItem& item, const char* label, ImGuiDataType data_type, const void* value,
                       const char* format) {
  const ImGuiStyle& style = ImGui::GetStyle();
  char text[64];
  // The text is cut to the 63 characters that fit before the terminator.
  const int length = ImGui::DataTypeFormatString(text, sizeof text, data_type, value, format);
  ImGui::RenderTextClipped(item.frame.Min, item.frame.Max, text, text + length, nullptr, ImVec2(0.5f, 0.5f));
  if (ImGui::CalcTextSize(label, nullptr, true).x > 0.0f)
    ImGui::RenderText(ImVec2(item.frame.Max.x + style.ItemInnerSpacing.x, item.frame.Min.y + style.FramePadding.y),
                      label);
}

// The value's place between the limits, in its own type widened to double; 1 for types we do
// not know.
double Fraction(ImGuiDataType data_type, const void* value, const void* minimum, const void* maximum) {
  auto of = [data_type](const void* p) -> double {
    switch (data_type) {
      case ImGuiDataType_S8: return *static_cast<const std::int8_t*>(p);
      case ImGuiDataType_U8: return *static_cast<const std::uint8_t*>(p);
      case ImGuiDataType_S16: return *static_cast<const std::int16_t*>(p);
      case ImGuiDataType_U16: return *static_cast<const std::uint16_t*>(p);
      case ImGuiDataType_S32: return *static_cast<const std::int32_t*>(p);
      case ImGuiDataType_U32: return *static_cast<const std::uint32_t*>(p);
      case ImGuiDataType_S64: return static_cast<double>(*static_cast<const std::int64_t*>(p));
      case ImGuiDataType_U64: return static_cast<double>(*static_cast<const std::uint64_t*>(p));
      case ImGuiDataType_Float: return *static_cast<const float*>(p);
      case ImGuiDataType_Double: return *static_cast<const double*>(p);
      default: return 1.0;
    }
  };
  const double low = of(minimum);
  const double high = of(maximum);
  // 25 between 0 and 100 gives 0.25. Nothing is clamped here: 150 gives 1.5 and -10 gives -0.1,
  // which the caller has to handle.
  return (of(value) - low) / (high - low);
}

}  // namespace

bool SliderScalarThin(const char* label, ImGuiDataType data_type, void* value, const void* minimum, const void* maximum,
                      const char* format, float power, ImGuiSliderFlags flags) {
  // Read before the next line masks the bit away; ImGui asserts when a bit of that mask reaches
  // its slider code.
  const bool pointer_locked = (flags & kSliderPointerLocked) != 0;
  flags &= ~ImGuiSliderFlags_InvalidMask_;
  // Only the difference from 1 counts: powers of 2 and 3 give the same slider.
  if (power != 1.0f) flags |= ImGuiSliderFlags_Logarithmic;
  ScalarItem item;
  const bool inputable = (flags & ImGuiSliderFlags_NoInput) == 0;
  if (!LayOut(label, inputable, &item)) return false;
  format = FormatFor(data_type, format);
  // Activate stands first because it also takes the active id, which a slider without text input
  // needs too. With NoInput set, a Ctrl+click therefore drags like a plain one.
  if (Activate(item, !pointer_locked, false) && inputable)
    return TextInput(item, label, data_type, value, format, flags, minimum, maximum);

  const ImGuiContext& g = *GImGui;
  const ImGuiStyle& style = g.Style;
  // The frame shrinks to a two-pixel track through its middle.
  const float inset = (item.frame.GetHeight() - 2.0f) * 0.5f;
  ImGui::RenderNavHighlight(item.frame, item.id);
  // A frame 19 pixels high has an inset of 8.5 above and below. Only the drawing is thin: hovering
  // and SliderBehavior use the whole frame.
  ImGui::RenderFrame(item.frame.Min + ImVec2(0, inset), item.frame.Max - ImVec2(0, inset), FrameColour(item), true,
                     style.FrameRounding);

  ImRect grab;
  const bool changed =
      ImGui::SliderBehavior(item.frame, item.id, data_type, value, minimum, maximum, format, flags, &grab);
  if (changed) ImGui::MarkItemEdited(item.id);
  if (grab.Max.x > grab.Min.x) {
    // The grab keeps the style's minimum width: pinned to the track's end it touches, else
    // centred where ImGui placed it.
    const float width = style.GrabMinSize;
    const float left = item.frame.Min.x + style.FramePadding.x * 0.5f;
    const float right = item.frame.Max.x - style.FramePadding.x * 0.5f;
    // ImGui may hand back a grab wider than the one drawn. With a grab from 100 to 140 and a width
    // of 10, the drawn one spans 115 to 125, or 100 to 110 at the left end and 130 to 140 at the
    // right.
    float start = (grab.Min.x + grab.Max.x - width) * 0.5f;
    if (ImFabs(grab.Min.x - left) <= 1.0f) {
      start = grab.Min.x;
    } else if (ImFabs(grab.Max.x - right) <= 1.0f) {
      start = grab.Max.x - width;
    }
    const ImU32 colour = ImGui::GetColorU32(g.ActiveId == item.id ? ImGuiCol_SliderGrabActive : ImGuiCol_SliderGrab);
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(start, grab.Min.y), ImVec2(start + width, grab.Max.y), colour,
                                              style.GrabRounding);
  }
  DrawValueAndLabel(item, label, data_type, value, format);
  return changed;
}

bool SliderIntThin(const char* label, int* value, int minimum, int maximum, const char* format, bool editable) {
  // The limits are this function's own parameters, so their addresses hold for the whole call. The
  // lock covers the pointer alone; tabbing to the field still opens its text input.
  return SliderScalarThin(label, ImGuiDataType_S32, value, &minimum, &maximum, format, 1.0f,
                          editable ? 0 : kSliderPointerLocked);
}

bool DragScalarFill(const char* label, ImGuiDataType data_type, void* value, float speed, const void* minimum,
                    const void* maximum, const char* format, float power) {
  // AlwaysClamp is never among these flags, so TextInput passes no limits on.
  const ImGuiSliderFlags flags = power != 1.0f ? ImGuiSliderFlags_Logarithmic : 0;
  ScalarItem item;
  if (!LayOut(label, true, &item)) return false;
  format = FormatFor(data_type, format);
  if (Activate(item, true, true)) return TextInput(item, label, data_type, value, format, flags, minimum, maximum);

  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::RenderNavHighlight(item.frame, item.id);
  // The zero multiplies the colour's alpha, which hides the fill; a frame border set in the style
  // is still drawn.
  ImGui::RenderFrame(item.frame.Min, item.frame.Max, ImGui::GetColorU32(ImGuiCol_FrameBg, 0.0f), true,
                     style.FrameRounding);
  // Runs before the bar and the text are drawn, so both show this frame's value.
  const bool changed = ImGui::DragBehavior(item.id, data_type, value, speed, minimum, maximum, format, flags);
  if (changed) ImGui::MarkItemEdited(item.id);
  if (minimum != nullptr && maximum != nullptr) {
    // Equal limits give no bar; a value typed in beyond the maximum fills the frame, no more.
    const double fraction = Fraction(data_type, value, minimum, maximum);
    if (fraction > FLT_EPSILON) {
      const float filled = static_cast<float>(ImMin(fraction, 1.0));
      // For a frame starting at x = 10 and 200 wide, a fraction of 0.25 ends the bar at 59; a full
      // bar ends at 209, one pixel inside the edge.
      const float right = item.frame.Min.x + filled * item.frame.GetWidth() - 1.0f;
      ImGui::GetWindowDrawList()->AddRectFilled(item.frame.Min + ImVec2(1, 1), ImVec2(right, item.frame.Max.y - 1.0f),
                                                FrameColour(item), style.FrameRounding);
    }
  }
  DrawValueAndLabel(item, label, data_type, value, format);
  return changed;
}

const char* PatchIntFormat(const char* format) {
  // Shared by all calls, so a second patched format overwrites the first.
  static std::string patched;
  if (format == nullptr) return nullptr;
  if (std::strcmp(format, "%.0f") == 0) return "%d";
  const char* start = ImParseFormatFindStart(format);
  // Without a conversion the search stops at the terminator; "%%" does not count as one.
  if (*start != '%') return format;
  const char* end = ImParseFormatFindEnd(start);
  if (end == start || end[-1] != 'f') return format;
  if (start == format && *end == '\0') return "%d";
  // For "Size %5.2f px" this joins "Size ", "%d" and " px"; the width and precision are dropped
  // with the "f".
  patched.assign(format, start);
  patched += "%d";
  patched += end;
  return patched.c_str();
}

}  // namespace Zelk::DebugView
