/*
 * Draws text and picture buttons on top of ImGui. The text buttons wrap ImGui's own button between
 * pushed and popped style or item state. Both picture buttons pack their arguments into a
 * PictureButton and go through DrawPictureButton, which reserves the item, lets ButtonBehavior
 * decide hover and press, then picks the texture and frame colour from that.
 */
#include "debugview/buttons.h"

#include <imgui_internal.h>

#include "debugview/style_pairs.h"
#include "debugview/zoom_image.h"

namespace Zelk::DebugView {
namespace {

constexpr std::size_t kButtonStates = 3;

// Keeps a reference to the caller's textures, so it must not outlive the call it is built for.
struct PictureButton {
  const std::vector<unsigned int>& textures;
  ImVec2 size;
  ImVec2 uv0;
  ImVec2 uv1;
  int frame_padding;
  ImVec4 background;
  ImVec4 tint;
};

// Draws the button; `selected` is null for the three-state button, which has no selection.
bool DrawPictureButton(const PictureButton& button, const bool* selected) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // The size check also guards textures[0] and textures[state] below, where state goes up to 2.
  if (window->SkipItems || button.textures.size() < kButtonStates) return false;
  const ImGuiStyle& style = ImGui::GetStyle();
  // The id comes from the first texture, so two buttons that share it within one ID scope get the
  // same id unless the caller pushes an ID of its own.
  ImGui::PushID(TextureId(button.textures[0]));
  const ImGuiID id = window->GetID("#image");
  ImGui::PopID();
  const ImVec2 padding = button.frame_padding >= 0 ? ImVec2(static_cast<float>(button.frame_padding),
                                                            static_cast<float>(button.frame_padding))
                                                   : style.FramePadding;
  // Padding is added on both sides: a 32 x 32 picture with padding 4 takes up 40 x 40.
  const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + button.size + padding * 2.0f);
  ImGui::ItemSize(bb);
  // ItemSize has already advanced the layout, so a clipped button keeps its place although nothing
  // is drawn.
  if (!ImGui::ItemAdd(bb, id)) return false;
  bool hovered = false;
  bool held = false;
  const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);

  // A button held while the pointer has moved off it falls back to the normal picture.
  std::size_t state = held && hovered ? 2 : hovered ? 1 : 0;
  ImU32 frame = ImGui::GetColorU32(held && hovered ? ImGuiCol_ButtonActive
                                   : hovered       ? ImGuiCol_ButtonHovered
                                                   : ImGuiCol_Button);
  // A selected button keeps the dark frame and the pressed picture, hovered or not. An unselected
  // one shows the hovered frame colour even while pressed; its picture alone changes.
  if (selected != nullptr) {
    frame = ImGui::GetColorU32(*selected ? ImVec4(0.157f, 0.157f, 0.157f, 1.0f)
                                         : style.Colors[hovered ? ImGuiCol_ButtonHovered : ImGuiCol_Button]);
    if (*selected) state = 2;
  }
  ImGui::RenderNavHighlight(bb, id);
  // Rounding is capped by the smaller padding, so with padding 0 the frame has square corners like
  // the picture.
  ImGui::RenderFrame(bb.Min, bb.Max, frame, true, ImClamp(ImMin(padding.x, padding.y), 0.0f, style.FrameRounding));
  const ImRect picture(bb.Min + padding, bb.Max - padding);
  if (button.background.w > 0.0f)
    window->DrawList->AddRectFilled(picture.Min, picture.Max, ImGui::GetColorU32(button.background));
  window->DrawList->AddImage(TextureId(button.textures[state]), picture.Min, picture.Max, button.uv0, button.uv1,
                             ImGui::GetColorU32(button.tint));
  return pressed;
}

}  // namespace

bool FlatButton(const char* label, ImVec2 size, bool enabled) {
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  // Begin and end get the same condition, so that they stay paired.
  BeginDisabled(!enabled);
  const bool pressed = ImGui::Button(label, size);
  EndDisabled(!enabled);
  ImGui::PopStyleVar();
  return pressed;
}

bool FlagButton(const char* label, ImVec2 size, ImGuiButtonFlags flags) { return ImGui::ButtonEx(label, size, flags); }

bool TextButton(const char* label) {
  // Zero vertical padding makes the button as tall as its text; the horizontal padding is kept.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, 0.0f));
  ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
  const bool pressed = ImGui::ButtonEx(label, ImVec2(0, 0), ImGuiButtonFlags_AlignTextBaseLine);
  ImGui::PopItemFlag();
  ImGui::PopStyleVar();
  return pressed;
}

bool ImageButtonSelectable(const std::vector<unsigned int>& textures, bool selected, ImVec2 size, ImVec2 uv0,
                           ImVec2 uv1, int frame_padding, ImVec4 background, ImVec4 tint) {
  // The address of the by-value parameter is enough, since it is read during this call.
  return DrawPictureButton({textures, size, uv0, uv1, frame_padding, background, tint}, &selected);
}

bool ImageButtonStates(const std::vector<unsigned int>& textures, ImVec2 size, ImVec2 uv0, ImVec2 uv1,
                       int frame_padding, ImVec4 background, ImVec4 tint) {
  return DrawPictureButton({textures, size, uv0, uv1, frame_padding, background, tint}, nullptr);
}

}  // namespace Zelk::DebugView
