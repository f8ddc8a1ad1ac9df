/*
 * Small ImGui extras: a vertical separator, an animated spinner and a hover tooltip. They keep no
 * state between frames; the spinner derives its picture from ImGui's clock each time it is drawn.
 */
#include "debugview/decorations.h"

#include <imgui_internal.h>

#include <cmath>

namespace Zelk::DebugView {

void VerticalSeparator(float spacing) {
  ImGui::SameLine(0.0f, spacing);
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
}

bool Spinner(const char* label, ImVec4 colour_a, ImVec4 colour_b, int dots, float radius, float speed) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const ImGuiContext& g = *GImGui;
  const ImGuiID id = window->GetID(label);
  // The radius loses one pixel and the corner moves in by one: radius 11 gives r = 10 and a 20 x
  // 20 box.
  const float r = radius - 1.0f;
  const ImVec2 corner = window->DC.CursorPos + ImVec2(1.0f, 1.0f);
  const ImRect bb(corner, corner + ImVec2(r * 2.0f, r * 2.0f));
  ImGui::ItemSize(bb, g.Style.FramePadding.y);
  if (!ImGui::ItemAdd(bb, id) || dots < 1) return false;
  const ImVec2 centre = corner + ImVec2(r, r);
  const float step = 2.0f * IM_PI / static_cast<float>(dots);
  for (int i = 0; i < dots; ++i) {
    const float angle = static_cast<float>(i) * step;
    // Dot 0 sits at the top and the rest follow clockwise, as screen y grows downwards.
    const ImVec2 dot(centre.x + std::sin(angle) * r, centre.y - std::cos(angle) * r);
    // Each dot lags by its own angle, which makes the wave travel round the ring, once per 2 * pi
    // / speed seconds.
    const float wave = std::sin(static_cast<float>(g.Time) * speed - angle);
    const float weight_a = wave > 0.0f ? wave : 0.0f;
    const float weight_b = wave > 0.0f ? 1.0f - wave : 1.0f;
    const ImVec4 colour(colour_a.x * weight_a + colour_b.x * weight_b, colour_a.y * weight_a + colour_b.y * weight_b,
                        colour_a.z * weight_a + colour_b.z * weight_b, 1.0f);
    // The dot radius runs from r / 10 at rest to r / 5 at the crest.
    window->DrawList->AddCircleFilled(dot, weight_a * r / 10.0f + r / 10.0f, ImGui::GetColorU32(colour), 12);
  }
  return true;
}

bool HelpTooltip(const char* text, float background_alpha) {
  // Must directly follow the item it explains, as the hover test looks at the last one submitted.
  if (text == nullptr || *text == '\0' || !ImGui::IsItemHovered()) return false;
  ImGui::SetNextWindowBgAlpha(background_alpha);
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
  return true;
}

}  // namespace Zelk::DebugView
