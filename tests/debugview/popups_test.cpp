/*
 * Drives the message popup and the overwrite question through whole frames, from the request to
 * open up to the click that closes them. Button positions are computed from the modal's size and
 * the style, because the popups do not hand out their items' rectangles. A modal's state is read
 * from ImGui's own window record.
 */
#include "debugview/popups.h"

#include <gtest/gtest.h>

#include "debugview/widget_frame.h"

namespace Zelk::DebugView {
namespace {

class PopupsTest : public WidgetFrame {
 protected:
  static bool Open(const char* name) { return ImGui::IsPopupOpen(name, ImGuiPopupFlags_AnyPopupId); }
  // Gives null until the window has first been drawn. A closed modal is still found, so tests look
  // at Active as well.
  static const ImGuiWindow* Modal(const char* name) { return ImGui::FindWindowByName(name); }
};

TEST_F(PopupsTest, APostedMessageOpensAtTheNextDrawAndShowsPercentSignsAsTheyAre) {
  MessagePopup popup;
  popup.name = "note";
  // Post only sets a flag and so works outside a frame; the next Draw opens the popup and clears
  // the flag.
  popup.Post("100% done %d %s");
  EXPECT_TRUE(popup.open_requested);
  Frame([&] { popup.Draw(); });
  EXPECT_FALSE(popup.open_requested);
  // Were the text used as a format, the percent signs and what follows them would not come out
  // unchanged.
  const std::string logged = LoggedText([&] { popup.Draw(); });
  EXPECT_NE(logged.find("100% done %d %s"), std::string::npos) << logged;
  const ImGuiWindow* modal = Modal("note");
  ASSERT_NE(modal, nullptr);
  EXPECT_TRUE(modal->Active);
  EXPECT_FLOAT_EQ(modal->Size.x, popup.size.x);
}

TEST_F(PopupsTest, TheOkButtonClosesTheMessage) {
  MessagePopup popup;
  popup.name = "note";
  ImRect ok;
  auto body = [&] {
    popup.Draw();
    const ImGuiWindow* modal = Modal("note");
    if (modal != nullptr && modal->Active) {
      const ImVec2 at =
          modal->Pos + ImVec2((modal->Size.x - popup.button_size.x) * 0.5f,
                              modal->Size.y - popup.button_size.y - 2 * ImGui::GetStyle().WindowPadding.y);
      ok = ImRect(at, at + popup.button_size);
    }
  };
  Frame([&] {
    popup.Show("hello");
    popup.Draw();
  });
  Frame(body);
  Click(ok.GetCenter(), body);
  Frame(body);
  EXPECT_FALSE(Modal("note")->Active);
}

TEST_F(PopupsTest, TheOverwriteQuestionOpensOnlyWhileAskedAndReportsTheAnswer) {
  bool open = false;
  // 7 is none of the possible answers, so a 0 afterwards must come from the call.
  int answer = 7;
  Frame([&] { answer = ConfirmOverwritePopup("a.png exists", &open); });
  EXPECT_EQ(answer, 0);
  const ImGuiWindow* none = Modal("文件已存在");
  EXPECT_TRUE(none == nullptr || !none->Active);

  for (int choice : {1, -1}) {
    open = true;
    int result = 0;
    auto body = [&] {
      const int r = ConfirmOverwritePopup("a.png exists", &open);
      // The answer is given in one frame and later ones return 0, so only a nonzero result is
      // kept.
      if (r != 0) result = r;
    };
    Frame(body);
    Frame(body);
    const ImGuiWindow* modal = Modal("文件已存在");
    ASSERT_NE(modal, nullptr);
    ASSERT_TRUE(modal->Active);
    EXPECT_FLOAT_EQ(modal->Size.x, 300.0f);
    const ImGuiStyle& style = ImGui::GetStyle();
    // Two buttons of 100 and three gaps are centred in 300 pixels. With a gap of 8 the left one
    // starts at (300 - 200 - 24) / 2 = 38, so the centres lie at 88 and 196.
    const float left = (300 - 2 * 100 - 3 * style.ItemSpacing.x) * 0.5f;
    const float x = choice == 1 ? left + 50 : left + 100 + style.ItemSpacing.x + 50;
    Click(modal->Pos + ImVec2(x, 180 - 30 - 2 * style.WindowPadding.y + 15), body);
    EXPECT_EQ(result, choice);
    EXPECT_FALSE(open);
    Frame(body);
    EXPECT_FALSE(modal->Active);
  }
}

}  // namespace
}  // namespace Zelk::DebugView
