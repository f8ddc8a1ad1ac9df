/*
 * Fills ImGui styles with fixed looks and offers them in a combo. Each theme writes a base first
 * and its own changes over it, since SetColours touches only the entries it is given: the grey
 * variant builds on the grey theme, the blue-grey one on ImGui's classic colours. Only the grey
 * themes set sizes, so those sizes remain when another theme is applied to the same style later.
 * ThemeCombo applies a theme once, in the frame of the click, while CreateWidgetContext styles a
 * new context directly.
 */
#include "debugview/themes.h"

#include <imgui_internal.h>

#include <initializer_list>
#include <utility>

namespace Zelk::DebugView {
namespace {

using ColourTable = std::initializer_list<std::pair<ImGuiCol, ImVec4>>;

// With null the style of the current context is changed, so one must exist; with a pointer no
// context is needed.
ImGuiStyle& Target(ImGuiStyle* style) { return style != nullptr ? *style : ImGui::GetStyle(); }

// Colours not in the table keep their values. If an index is listed twice, the later entry wins.
void SetColours(ImGuiStyle& style, ColourTable colours) {
  for (const auto& [index, value] : colours) style.Colors[index] = value;
}

// Plain pixel values, not scaled for the display: calling this after ScaleAllSizes undoes the
// scaling of the sizes listed here. Fields left out keep what the style held.
void SetGreySizes(ImGuiStyle& style) {
  style.WindowPadding = ImVec2(8, 8);
  style.WindowRounding = 0;
  style.WindowBorderSize = 1;
  style.WindowTitleAlign = ImVec2(0, 0.5f);
  // No direction means that the title bar has no collapse button.
  style.WindowMenuButtonPosition = ImGuiDir_None;
  style.ChildRounding = 0;
  style.PopupRounding = 0;
  style.ChildBorderSize = 1;
  style.PopupBorderSize = 1;
  // SliderScalarThin takes half the horizontal padding as the gap at its track's ends, so 4 here
  // means 2 pixels there.
  style.FramePadding = ImVec2(4, 3);
  style.FrameRounding = 2;
  // This border is what outlines the otherwise transparent frame of DragScalarFill.
  style.FrameBorderSize = 1;
  style.ItemSpacing = ImVec2(8, 4);
  style.ItemInnerSpacing = ImVec2(4, 4);
  style.IndentSpacing = 21;
  style.ScrollbarSize = 14;
  style.ScrollbarRounding = 8;
  // SliderScalarThin draws its grab at exactly this width, whatever the range of values.
  style.GrabMinSize = 10;
  style.GrabRounding = 0;
  style.TabRounding = 1;
  style.TabBorderSize = 1;
  style.ColorButtonPosition = ImGuiDir_Right;
  style.ButtonTextAlign = ImVec2(0.5f, 0.5f);
  style.SelectableTextAlign = ImVec2(0, 0);
}

// A level from 0 to 1, opaque unless an alpha is given; Grey(0, 0) is fully transparent.
ImVec4 Grey(float level, float alpha = 1.0f) { return ImVec4(level, level, level, alpha); }

void SetGreyColours(ImGuiStyle& style) {
  // ImGui's table colours are not in the list and stay as they were. The menu bar is dark at 0.24
  // while the text is dark as well at 0.19; PushMenuStyle supplies the lighter text of 0.67 for
  // menus.
  SetColours(style, {
                        {ImGuiCol_Text, Grey(0.19f)},
                        {ImGuiCol_TextDisabled, Grey(0.5f)},
                        {ImGuiCol_WindowBg, Grey(0.94f, 0.5f)},
                        {ImGuiCol_ChildBg, Grey(0, 0)},
                        {ImGuiCol_PopupBg, Grey(1, 0.5f)},
                        {ImGuiCol_Border, Grey(0.67f)},
                        {ImGuiCol_BorderShadow, Grey(0, 0)},
                        {ImGuiCol_FrameBg, Grey(0.71f)},
                        {ImGuiCol_FrameBgHovered, Grey(0.67f)},
                        {ImGuiCol_FrameBgActive, Grey(0.59f)},
                        {ImGuiCol_TitleBg, Grey(0.92f)},
                        {ImGuiCol_TitleBgActive, Grey(0.9f)},
                        {ImGuiCol_TitleBgCollapsed, Grey(0.92f)},
                        {ImGuiCol_MenuBarBg, Grey(0.24f)},
                        {ImGuiCol_ScrollbarBg, Grey(0, 0)},
                        {ImGuiCol_ScrollbarGrab, Grey(0.02f, 0.1f)},
                        {ImGuiCol_ScrollbarGrabHovered, Grey(0.86f)},
                        {ImGuiCol_ScrollbarGrabActive, Grey(0.75f)},
                        {ImGuiCol_CheckMark, Grey(0.86f)},
                        {ImGuiCol_SliderGrab, Grey(0.86f)},
                        {ImGuiCol_SliderGrabActive, Grey(0.75f)},
                        {ImGuiCol_Button, Grey(1)},
                        {ImGuiCol_ButtonHovered, Grey(0.86f)},
                        {ImGuiCol_ButtonActive, Grey(0.75f)},
                        {ImGuiCol_Header, Grey(0.71f)},
                        {ImGuiCol_HeaderHovered, Grey(0.86f)},
                        {ImGuiCol_HeaderActive, Grey(0.75f)},
                        {ImGuiCol_Separator, Grey(0.67f)},
                        {ImGuiCol_SeparatorHovered, Grey(0.67f)},
                        {ImGuiCol_SeparatorActive, Grey(0.59f)},
                        {ImGuiCol_ResizeGrip, Grey(1)},
                        {ImGuiCol_ResizeGripHovered, Grey(0.86f)},
                        {ImGuiCol_ResizeGripActive, Grey(0.75f)},
                        {ImGuiCol_Tab, Grey(0.81f)},
                        {ImGuiCol_TabHovered, Grey(0.94f)},
                        {ImGuiCol_TabActive, Grey(1)},
                        {ImGuiCol_TabUnfocused, Grey(0.81f)},
                        {ImGuiCol_TabUnfocusedActive, Grey(1)},
                        {ImGuiCol_PlotLines, Grey(0.61f)},
                        {ImGuiCol_PlotLinesHovered, ImVec4(1, 0.43f, 0.35f, 1)},
                        {ImGuiCol_PlotHistogram, ImVec4(0.9f, 0.7f, 0, 1)},
                        {ImGuiCol_PlotHistogramHovered, ImVec4(1, 0.6f, 0, 1)},
                        {ImGuiCol_TextSelectedBg, Grey(0.59f)},
                        {ImGuiCol_DragDropTarget, ImVec4(1, 1, 0, 0.9f)},
                        {ImGuiCol_NavHighlight, ImVec4(0.26f, 0.59f, 0.98f, 1)},
                        {ImGuiCol_NavWindowingHighlight, Grey(1, 0.7f)},
                        {ImGuiCol_NavWindowingDimBg, Grey(0.8f, 0.2f)},
                        {ImGuiCol_ModalWindowDimBg, Grey(0.8f, 0.35f)},
                    });
}

// Takes colour channels from 0 to 255 but alpha from 0 to 1. The float divisor matters, as
// whole-number division would turn every channel below 255 into 0: 40 becomes about 0.157.
ImVec4 Bytes(int red, int green, int blue, float alpha) {
  return ImVec4(red / 255.0f, green / 255.0f, blue / 255.0f, alpha);
}

}  // namespace

void ApplyGreyTheme(ImGuiStyle* style) {
  ImGuiStyle& target = Target(style);
  SetGreySizes(target);
  SetGreyColours(target);
}

void ApplyGreyThemeVariant(ImGuiStyle* style) {
  ImGuiStyle& target = Target(style);
  // Has to come before the changes below, which it would otherwise overwrite. The address is never
  // null, so both steps work on the same style.
  ApplyGreyTheme(&target);
  // Swaps the weight of the tabs: the unselected ones are white and the selected one is 0.75 grey,
  // where the grey theme has 0.81 and white. The active window's title bar turns transparent.
  SetColours(target, {
                         {ImGuiCol_TitleBgActive, Grey(0.9f, 0)},
                         {ImGuiCol_Tab, Grey(1)},
                         {ImGuiCol_TabUnfocused, Grey(1)},
                         {ImGuiCol_TabHovered, Grey(0.86f)},
                         {ImGuiCol_TabActive, Grey(0.75f)},
                         {ImGuiCol_TabUnfocusedActive, Grey(0.75f)},
                     });
}

void ApplyBlueGreyTheme(ImGuiStyle* style) {
  ImGuiStyle& target = Target(style);
  // Gives every colour a value first, so nothing of an earlier theme shines through where the
  // table below has no entry. It leaves the sizes alone.
  ImGui::StyleColorsClassic(&target);
  // Half transparent and used for windows, children and frames alike, so layers add up: a child
  // over its window covers 75 percent of what lies behind, a frame on top of both 87.5.
  const ImVec4 base = Bytes(40, 42, 53, 0.5f);
  const ImVec4 raised = Bytes(70, 75, 100, 1);
  const ImVec4 accent = Bytes(100, 110, 150, 1);
  const ImVec4 hovered = Bytes(80, 80, 80, 1);
  const ImVec4 pressed = Bytes(60, 60, 60, 1);
  const ImVec4 white = Bytes(255, 255, 255, 1);
  SetColours(target, {
                         {ImGuiCol_WindowBg, base},
                         {ImGuiCol_ChildBg, base},
                         {ImGuiCol_FrameBg, base},
                         {ImGuiCol_PopupBg, raised},
                         {ImGuiCol_FrameBgHovered, raised},
                         {ImGuiCol_TitleBg, raised},
                         {ImGuiCol_MenuBarBg, raised},
                         {ImGuiCol_Header, raised},
                         {ImGuiCol_FrameBgActive, accent},
                         {ImGuiCol_TitleBgActive, accent},
                         {ImGuiCol_Button, accent},
                         {ImGuiCol_HeaderHovered, accent},
                         {ImGuiCol_HeaderActive, accent},
                         {ImGuiCol_Separator, accent},
                         {ImGuiCol_ResizeGrip, accent},
                         {ImGuiCol_NavHighlight, accent},
                         {ImGuiCol_ButtonHovered, hovered},
                         {ImGuiCol_SeparatorHovered, hovered},
                         {ImGuiCol_ResizeGripHovered, hovered},
                         {ImGuiCol_ButtonActive, pressed},
                         {ImGuiCol_SeparatorActive, pressed},
                         {ImGuiCol_ResizeGripActive, pressed},
                         {ImGuiCol_Border, Bytes(140, 140, 140, 1)},
                         {ImGuiCol_CheckMark, white},
                         {ImGuiCol_SliderGrab, white},
                         {ImGuiCol_SliderGrabActive, white},
                     });
  // The tab colours follow from the others, as ImGui's own themes derive them.
  ImVec4* c = target.Colors;
  // Four fifths of the way from raised to accent: red goes from 70 to 94, green from 75 to 103,
  // blue from 100 to 140.
  c[ImGuiCol_Tab] = ImLerp(c[ImGuiCol_Header], c[ImGuiCol_TitleBgActive], 0.80f);
  c[ImGuiCol_TabHovered] = c[ImGuiCol_HeaderHovered];
  // Both ends are the accent colour in this theme, so the blend gives 100, 110, 150 again; it
  // matters only once one of them is changed.
  c[ImGuiCol_TabActive] = ImLerp(c[ImGuiCol_HeaderActive], c[ImGuiCol_TitleBgActive], 0.60f);
  // Reads the Tab colour set above, so the order counts. Red goes from 94 towards 70 and ends at
  // 74.8.
  c[ImGuiCol_TabUnfocused] = ImLerp(c[ImGuiCol_Tab], c[ImGuiCol_TitleBg], 0.80f);
  // Builds on TabActive in the same way and must follow it: 100, 110, 150 blended towards 70, 75,
  // 100 gives 88, 96, 130.
  c[ImGuiCol_TabUnfocusedActive] = ImLerp(c[ImGuiCol_TabActive], c[ImGuiCol_TitleBg], 0.40f);
}

bool ThemeCombo(const char* label, int* selected) {
  // The position in this list is the number stored in *selected and the case in the switch below,
  // so all of them have to change together.
  static const char* const kThemes[] = {"经典蓝", "奎隆白", "经典亮"};
  // Stands in when the caller passes no index: nothing is previewed, and a choice is applied but
  // not remembered.
  int none = -1;
  int& index = selected != nullptr ? *selected : none;
  // An index out of range is left as it is and shows an empty preview until an entry is picked.
  const bool valid = index >= 0 && index < IM_ARRAYSIZE(kThemes);
  if (!ImGui::BeginCombo(label, valid ? kThemes[index] : nullptr)) return false;
  bool picked = false;
  for (int i = 0; i < IM_ARRAYSIZE(kThemes); ++i) {
    const bool is_selected = i == index;
    if (ImGui::Selectable(kThemes[i], is_selected)) {
      index = i;
      picked = true;
    }
    if (is_selected) ImGui::SetItemDefaultFocus();
  }
  ImGui::EndCombo();
  // The theme is applied after EndCombo, so the style does not change while the list is being
  // drawn. Picking the entry already selected counts too and applies its theme again.
  if (!picked) return false;
  // Case 0 sets sizes and colours, the others colours alone, so going from 0 to 1 or 2 keeps the
  // grey theme's sizes.
  switch (index) {
    case 0: ApplyGreyTheme(); break;
    case 1: ApplyBlueGreyTheme(); break;
    default: ImGui::StyleColorsLight(); break;
  }
  return true;
}

ImGuiContext* CreateWidgetContext(ImFontAtlas* fonts) {
  // With null fonts the context makes an atlas of its own; an atlas passed in is shared and must
  // outlive the context. The caller has to destroy the context.
  ImGuiContext* context = ImGui::CreateContext(fonts);
  // The style is passed explicitly because another context may be current, and GetStyle would then
  // return that one's style.
  ApplyGreyTheme(&context->Style);
  return context;
}

}  // namespace Zelk::DebugView
