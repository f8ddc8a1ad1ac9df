/*
 * Applies the themes to ImGui styles and compares selected colours and sizes with fixed numbers or
 * with ImGui's built-in styles. The theme functions can fill a style passed to them, which lets
 * two themes be compared without a context, or change the current one when called without an
 * argument. The combo tests work on the current style: Pick opens the list and clicks a row, after
 * which the index, the return value and the style are examined.
 */
#include "debugview/themes.h"

#include <gtest/gtest.h>

#include <string>

#include "debugview/widget_frame.h"

namespace Zelk::DebugView {
namespace {

// Compares the four channels with a tolerance of 1e-5, well under one byte step of 1/255. The
// do-while makes the macro a single statement that takes a semicolon. The colour argument is
// evaluated four times, so it should have no side effects.
#define EXPECT_COLOUR(c, r, g, b, a) \
  do {                               \
    EXPECT_NEAR((c).x, r, 1e-5);     \
    EXPECT_NEAR((c).y, g, 1e-5);     \
    EXPECT_NEAR((c).z, b, 1e-5);     \
    EXPECT_NEAR((c).w, a, 1e-5);     \
  } while (0)

TEST(ThemesTest, ANewWidgetContextStartsInTheGreyTheme) {
  ImGuiContext* context = CreateWidgetContext();
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(context);
  const ImGuiStyle& style = ImGui::GetStyle();
  EXPECT_COLOUR(style.Colors[ImGuiCol_Text], 0.19f, 0.19f, 0.19f, 1.0f);
  EXPECT_FLOAT_EQ(style.Colors[ImGuiCol_WindowBg].w, 0.5f);
  EXPECT_FLOAT_EQ(style.FramePadding.x, 4.0f);
  EXPECT_FLOAT_EQ(style.FramePadding.y, 3.0f);
  EXPECT_EQ(style.WindowMenuButtonPosition, ImGuiDir_None);
  EXPECT_EQ(style.ColorButtonPosition, ImGuiDir_Right);
  // The former context is made current again before the new one is destroyed; style refers into
  // the new one and must not be read after that.
  ImGui::SetCurrentContext(previous);
  ImGui::DestroyContext(context);
}

TEST(ThemesTest, TheVariantChangesTheTitleAndTabColoursOnly) {
  ImGuiStyle grey;
  ImGuiStyle variant;
  ApplyGreyTheme(&grey);
  ApplyGreyThemeVariant(&variant);
  EXPECT_COLOUR(variant.Colors[ImGuiCol_TitleBgActive], 0.9f, 0.9f, 0.9f, 0.0f);
  EXPECT_COLOUR(variant.Colors[ImGuiCol_Tab], 1, 1, 1, 1);
  EXPECT_COLOUR(variant.Colors[ImGuiCol_TabHovered], 0.86f, 0.86f, 0.86f, 1);
  EXPECT_COLOUR(variant.Colors[ImGuiCol_TabUnfocusedActive], 0.75f, 0.75f, 0.75f, 1);
  EXPECT_COLOUR(variant.Colors[ImGuiCol_ModalWindowDimBg], 0.8f, 0.8f, 0.8f, 0.35f);
  EXPECT_FLOAT_EQ(variant.ScrollbarRounding, grey.ScrollbarRounding);
}

TEST(ThemesTest, TheBlueGreyThemeDerivesItsTabColours) {
  ImGuiStyle style;
  ApplyBlueGreyTheme(&style);
  EXPECT_COLOUR(style.Colors[ImGuiCol_Tab], 94 / 255.0f, 103 / 255.0f, 140 / 255.0f, 1);
  // The blended colour keeps its fraction: rounding 74.8 to 75 would be off by 0.2 / 255, about
  // 0.0008, and fail the tolerance.
  EXPECT_COLOUR(style.Colors[ImGuiCol_TabUnfocused], 74.8f / 255.0f, 80.6f / 255.0f, 108 / 255.0f, 1);
  EXPECT_COLOUR(style.Colors[ImGuiCol_WindowBg], 40 / 255.0f, 42 / 255.0f, 53 / 255.0f, 0.5f);
  // The plot line colour is expected to equal the one of ImGui's classic style.
  ImGuiStyle classic;
  ImGui::StyleColorsClassic(&classic);
  EXPECT_COLOUR(style.Colors[ImGuiCol_PlotLines], classic.Colors[ImGuiCol_PlotLines].x,
                classic.Colors[ImGuiCol_PlotLines].y, classic.Colors[ImGuiCol_PlotLines].z,
                classic.Colors[ImGuiCol_PlotLines].w);
}

class ThemeComboTest : public WidgetFrame {
 protected:
  // Opens the combo and clicks its entry `entry`.
  void Pick(int entry) {
    auto body = [&] {
      // The choice is reported in the frame of the click, so it is collected with |= over the
      // frames that Pick runs.
      picked_ |= ThemeCombo("##theme", &selected_);
      combo_ = LastItem();
    };
    Frame(body);
    Click(combo_.GetCenter(), body);
    Frame(body);  // the popup settles where it fits
    const ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    // A failed assertion here leaves Pick but not the calling test, which goes on to its own
    // checks.
    ASSERT_NE(popup, nullptr);
    const float row = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
    // Rows are counted from 0, and half a font size is added to hit the middle of the text. With a
    // font size of 13 and a spacing of 4, entry 1 lies at 17 + 6.5 = 23.5 pixels below the start.
    Click(popup->DC.CursorStartPos + ImVec2(5.0f, row * entry + ImGui::GetFontSize() * 0.5f), body);
  }
  int selected_ = 0;
  bool picked_ = false;
  ImRect combo_;
};

TEST_F(ThemeComboTest, TheEntriesCarryTheirOwnLabels) {
  const std::string logged = LoggedText([&] {
    // Opens the list without a click by building the popup id that ImGui derives from the combo's
    // own id, so both must use the same label.
    ImGui::OpenPopupEx(ImHashStr("##ComboPopup", 0, ImGui::GetID("##theme")));
    ThemeCombo("##theme", &selected_);
  });
  const std::string second_frame = LoggedText([&] { ThemeCombo("##theme", &selected_); });
  // The two frames are joined, so it does not matter in which of them the entries are written to
  // the log.
  const std::string all = logged + second_frame;
  for (const char* label : {"经典蓝", "奎隆白", "经典亮"}) {
    EXPECT_NE(all.find(label), std::string::npos) << label << " in " << all;
  }
  EXPECT_LT(all.find("奎隆白"), all.find("经典亮"));
}

TEST_F(ThemeComboTest, ChoosingTheSecondEntryKeepsTheGreySizesAndChangesColours) {
  // Supplies the sizes that have to survive the choice; the tab colour checked at the end belongs
  // to the blue-grey theme.
  ApplyGreyTheme();
  Pick(1);
  EXPECT_TRUE(picked_);
  EXPECT_EQ(selected_, 1);
  const ImGuiStyle& style = ImGui::GetStyle();
  EXPECT_FLOAT_EQ(style.FramePadding.x, 4.0f);
  EXPECT_FLOAT_EQ(style.FramePadding.y, 3.0f);
  EXPECT_COLOUR(style.Colors[ImGuiCol_Tab], 94 / 255.0f, 103 / 255.0f, 140 / 255.0f, 1);
}

TEST_F(ThemeComboTest, ChoosingTheSelectedEntryAppliesItAgain) {
  selected_ = 2;
  // A marker colour that differs from the light style, so the check at the end passes only if the
  // theme is applied again although the index stays 2.
  ImGui::GetStyle().Colors[ImGuiCol_Text] = ImVec4(0.5f, 0.5f, 0.5f, 1);
  Pick(2);
  EXPECT_TRUE(picked_);
  ImGuiStyle light;
  ImGui::StyleColorsLight(&light);
  EXPECT_COLOUR(ImGui::GetStyle().Colors[ImGuiCol_Text], light.Colors[ImGuiCol_Text].x, light.Colors[ImGuiCol_Text].y,
                light.Colors[ImGuiCol_Text].z, 1);
}

}  // namespace
}  // namespace Zelk::DebugView
