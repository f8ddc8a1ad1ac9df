#include "debugview/menus.h"

#include <gtest/gtest.h>

#include "debugview/widget_frame.h"

namespace Zelk::DebugView {
namespace {

using MenusTest = WidgetFrame;

TEST_F(MenusTest, MenuBarsAreDrawnInTheMenuStyle) {
  window_flags_ |= ImGuiWindowFlags_MenuBar;
  ImVec4 inside;
  ImVec4 after;
  float border = -1;
  Frame([&] {
    if (BeginMenuBar()) {
      inside = ImGui::GetStyleColorVec4(ImGuiCol_Text);
      border = ImGui::GetStyle().PopupBorderSize;
      EndMenuBar();
    }
    after = ImGui::GetStyleColorVec4(ImGuiCol_Text);
  });
  EXPECT_FLOAT_EQ(inside.x, 0.67f);
  EXPECT_FLOAT_EQ(border, 0.0f);
  EXPECT_FLOAT_EQ(after.x, ImGui::GetStyle().Colors[ImGuiCol_Text].x) << "the end pops the style";

  bool main_bar = false;
  Frame(
      [&] {
        if (BeginMainMenuBar()) {
          main_bar = ImGui::GetStyleColorVec4(ImGuiCol_PopupBg).x == 0.24f;
          EndMainMenuBar();
        }
      },
      false);
  EXPECT_TRUE(main_bar);
}

// ImGui's own submenu arrow and ours at scales 1 and 0.5, side by side in one menu: each arrow's
// box from the item's top-left corner.
class SubmenuArrows : public MenusTest {
 protected:
  void Measure() {
    const float scales[3] = {0.0f, 1.0f, 0.5f};
    for (int frame = 0; frame < 3; ++frame) {
      Frame([&] {
        if (frame == 0) ImGui::OpenPopup("menu");
        if (!ImGui::BeginPopup("menu")) return;
        for (int i = 0; i < 3; ++i) {
          ImDrawList* list = DrawList();
          const int first = list->VtxBuffer.Size;
          ImGui::PushID(i);
          const bool open = i == 0 ? ImGui::BeginMenu("sub") : BeginMenuScaled("sub", true, scales[i]);
          if (open) ImGui::EndMenu();
          ImGui::PopID();
          const ImVec2 item = LastItem().Min;
          // The arrow is the item's last shape; its fringe and the hidden stock arrow are
          // transparent, so only the solid points carry the text colour.
          const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
          arrows_[i] = ImRect(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
          const int points = ImGui::GetStyle().AntiAliasedFill ? 6 : 3;
          for (int v = ImMax(first, list->VtxBuffer.Size - points); v < list->VtxBuffer.Size; ++v) {
            if (list->VtxBuffer[v].col == text) arrows_[i].Add(list->VtxBuffer[v].pos - item);
          }
        }
        ImGui::EndPopup();
      });
    }
  }
  ImRect arrows_[3];
};

TEST_F(SubmenuArrows, AreScaledAndLowered) {
  for (bool anti_aliased : {false, true}) {
    ImGui::GetStyle().AntiAliasedFill = anti_aliased;
    Measure();
    const float padding = ImGui::GetStyle().FramePadding.y;
    const float font_size = ImGui::GetFontSize();
    const ImRect& stock = arrows_[0];
    ASSERT_GT(stock.GetHeight(), 0.0f);
    EXPECT_NEAR(arrows_[1].GetHeight(), stock.GetHeight(), 0.01f) << anti_aliased;
    EXPECT_NEAR(arrows_[1].GetCenter().x, stock.GetCenter().x, 0.01f) << anti_aliased;
    EXPECT_NEAR(arrows_[1].GetCenter().y, stock.GetCenter().y + padding, 0.01f) << anti_aliased;
    // ImGui centres a scaled arrow half the font size times the scale below its box's top.
    EXPECT_NEAR(arrows_[2].GetCenter().y, stock.GetCenter().y + padding - font_size * 0.25f, 0.01f) << anti_aliased;
    if (!anti_aliased) {
      EXPECT_NEAR(arrows_[2].GetHeight(), stock.GetHeight() * 0.5f, 0.01f);
    }
  }
}

}  // namespace
}  // namespace Zelk::DebugView
