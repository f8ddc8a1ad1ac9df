/*
 * Runs the window queries and the style push and pop pairs inside real ImGui frames and compares
 * what they report with ImGui's own state. Anything that depends on the current window or on a
 * pushed style has to be read while the body passed to Frame runs, so the bodies copy results into
 * locals and the expectations follow once the frame is over.
 */
#include "debugview/window_queries.h"

#include <gtest/gtest.h>

#include "debugview/style_pairs.h"
#include "debugview/widget_frame.h"

namespace Zelk::DebugView {
namespace {

using WindowQueriesTest = WidgetFrame;

TEST_F(WindowQueriesTest, NoWindowIsDockedSoTheDockNodeQueriesAnswerFalse) {
  bool any = true;
  // The || chain stops at the first true answer, so a final false means that all four queries were
  // called and answered false. Starting from true makes the test fail if the body never runs.
  Frame([&] { any = HideTabBar() || ShowTabBar() || HideWindowMenuButton() || HideCloseButton(); });
  EXPECT_FALSE(any);
}

TEST_F(WindowQueriesTest, SizesOfTheCurrentWindowAndTheStyle) {
  ImVec2 width_and_title;
  float frame_height = 0;
  ImVec2 untitled;
  Frame([&] {
    width_and_title = WindowWidthAndTitleHeight();
    frame_height = CurrentFrameHeight();
    // The nested Begin makes "plain" the current window, so the same query now describes that
    // window instead of "Test".
    ImGui::Begin("plain", nullptr, ImGuiWindowFlags_NoTitleBar);
    untitled = WindowWidthAndTitleHeight();
    ImGui::End();
  });
  const ImGuiStyle& style = ImGui::GetStyle();
  EXPECT_FLOAT_EQ(width_and_title.x, kWindowSize);
  EXPECT_FLOAT_EQ(width_and_title.y, ImGui::GetFontSize() + 2 * style.FramePadding.y);
  EXPECT_FLOAT_EQ(frame_height, ImGui::GetFontSize() + 2 * style.FramePadding.y);
  EXPECT_FLOAT_EQ(untitled.y, 0.0f);
  EXPECT_FLOAT_EQ(GetDisplaySize().x, 800.0f);
  EXPECT_FLOAT_EQ(GetStyleFramePadding().y, style.FramePadding.y);
  EXPECT_FLOAT_EQ(GetStyleWindowPadding().x, style.WindowPadding.x);
}

TEST_F(WindowQueriesTest, WindowRectGivesTheCornersOrZeros) {
  Frame([] {});
  const WindowCorners test = WindowRect("Test");
  EXPECT_FLOAT_EQ(test.min.x, 0.0f);
  EXPECT_FLOAT_EQ(test.max.x, kWindowSize);
  EXPECT_FLOAT_EQ(test.max.y, kWindowSize);
  const WindowCorners none = WindowRect("no such window");
  EXPECT_FLOAT_EQ(none.min.x + none.min.y + none.max.x + none.max.y, 0.0f);
}

TEST_F(WindowQueriesTest, LockingTheWindowStopsAMoveByDrag) {
  window_flags_ = ImGuiWindowFlags_NoSavedSettings;
  bool locked = false;
  Frame([&] {
    locked = LockWindowMove(true);
    // The flag is read in the same frame, because the next Begin sets the window's flags again
    // from its own argument.
    locked = locked && (ImGui::GetCurrentWindow()->Flags & ImGuiWindowFlags_NoMove) != 0;
    LockWindowMove(false);
    locked = locked && (ImGui::GetCurrentWindow()->Flags & ImGuiWindowFlags_NoMove) == 0;
  });
  EXPECT_TRUE(locked);
}

TEST_F(WindowQueriesTest, StylePairsPushWhatTheirPopsRestore) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec4 text = style.Colors[ImGuiCol_Text];
  const float alpha = style.Alpha;
  float dark_bg = 0;
  float light_bg = 0;
  float disabled_alpha = 0;
  bool disabled = false;
  bool keep_open = false;
  int colours = -1;
  int variables = -1;
  Frame([&] {
    PushDarkPanelStyle();
    dark_bg = ImGui::GetStyleColorVec4(ImGuiCol_WindowBg).x;
    PopDarkPanelStyle();
    PushLightPanelStyle(true);
    light_bg = ImGui::GetStyleColorVec4(ImGuiCol_ChildBg).x;
    PopLightPanelStyle(true);
    PushLightPanelStyle(false);
    PopLightPanelStyle(false);
    // Disabling halves the alpha in force, so 1.0 becomes 0.5; both it and the item flag must be
    // read before EndDisabled restores them.
    BeginDisabled(true);
    disabled_alpha = ImGui::GetStyle().Alpha;
    disabled = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
    EndDisabled(true);
    BeginDisabled(false);
    EndDisabled(false);
    PushKeepPopupOpen();
    keep_open = (GImGui->CurrentItemFlags & ImGuiItemFlags_SelectableDontClosePopup) != 0;
    PopKeepPopupOpen();
    PushMenuStyle();
    PopMenuStyle();
    // The stack sizes are taken after the last pop but inside the frame. Zero means each push
    // above was matched, including the pairs called with false.
    colours = GImGui->ColorStack.Size;
    variables = GImGui->StyleVarStack.Size;
  });
  EXPECT_FLOAT_EQ(dark_bg, 0.24f);
  EXPECT_FLOAT_EQ(light_bg, 0.81f);
  EXPECT_FLOAT_EQ(disabled_alpha, alpha * 0.5f);
  EXPECT_TRUE(disabled);
  EXPECT_TRUE(keep_open);
  EXPECT_EQ(colours, 0);
  EXPECT_EQ(variables, 0);
  EXPECT_FLOAT_EQ(ImGui::GetStyle().Colors[ImGuiCol_Text].x, text.x);
}

}  // namespace
}  // namespace Zelk::DebugView
