/*
 * Draws custom-sized checkboxes and radio buttons in ImGui frames and checks their item rectangle,
 * the place of the check mark, the stored values and the text they write to ImGui's log. A
 * requested size of 0 selects the default, while other sizes are capped so that the box fits
 * beside its label.
 */
#include "debugview/toggles.h"

#include <gtest/gtest.h>

#include "debugview/widget_frame.h"

namespace Zelk::DebugView {
namespace {

using TogglesTest = WidgetFrame;

TEST_F(TogglesTest, AnUnlabelledDefaultSizedBoxCoversTheFrameHeightSquare) {
  bool value = false;
  ImRect item;
  Frame([&] {
    CheckboxSized("##box", &value, 0.0f);
    item = LastItem();
  });
  const float frame_height = ImGui::GetFrameHeight();
  EXPECT_FLOAT_EQ(item.GetWidth(), frame_height);
  EXPECT_FLOAT_EQ(item.GetHeight(), frame_height);
}

TEST_F(TogglesTest, ARequestedSizeIsHeldWithinTheLabelHeightAndCentredInTheFrame) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // The box is ticked because an empty one would have no check mark to locate.
  bool value = true;
  for (float requested : {6.0f, 40.0f}) {
    ImRect item;
    ImRect mark;
    Frame([&] {
      ImDrawList* list = DrawList();
      const int first = list->VtxBuffer.Size;
      CheckboxSized("label", &value, requested);
      item = LastItem();
      BoxOfColour(list, first, ImGui::GetColorU32(ImGuiCol_CheckMark), &mark);
    });
    // With a font size of 13 and a vertical padding of 3 the cap is 10, so a request of 6 stays 6
    // and one of 40 becomes 10.
    const float side = ImMin(requested, ImGui::GetFontSize() - style.FramePadding.y);
    const float label = ImGui::CalcTextSize("label").x;
    EXPECT_FLOAT_EQ(item.GetWidth(), side + style.ItemInnerSpacing.x + label) << requested;
    // The check mark lies inside the box, which is centred in the frame height.
    const float inset = (ImGui::GetFrameHeight() - side) * 0.5f;
    EXPECT_GE(mark.Min.x, item.Min.x + inset - 1.0f) << requested;
    EXPECT_LE(mark.Max.x, item.Min.x + inset + side + 1.0f) << requested;
  }
}

TEST_F(TogglesTest, APressTogglesTheBoxAndStoresTheRadioValue) {
  bool value = false;
  int choice = 1;
  bool box_pressed = false;
  bool radio_pressed = false;
  ImRect box;
  ImRect radio;
  auto body = [&] {
    // A press is reported in one frame, so |= keeps it through the later ones.
    box_pressed |= CheckboxSized("box", &value, 0.0f);
    box = LastItem();
    radio_pressed |= RadioButtonIntSized("two", &choice, 2, 0.0f);
    radio = LastItem();
  };
  Frame(body);
  Click(box.GetCenter(), body);
  EXPECT_TRUE(box_pressed);
  EXPECT_TRUE(value);
  Click(radio.GetCenter(), body);
  EXPECT_TRUE(radio_pressed);
  // The choice began as 1 and takes the button's own value, 2.
  EXPECT_EQ(choice, 2);
}

TEST_F(TogglesTest, TheLogShowsTheStateOfEachToggle) {
  bool on = true;
  bool off = false;
  const std::string logged = LoggedText([&] {
    CheckboxSized("a", &on, 0.0f);
    CheckboxSized("b", &off, 0.0f);
    RadioButtonSized("c", true, 0.0f);
    RadioButtonSized("d", false, 0.0f);
  });
  EXPECT_NE(logged.find("[x]"), std::string::npos) << logged;
  EXPECT_NE(logged.find("[ ]"), std::string::npos) << logged;
  EXPECT_NE(logged.find("(x)"), std::string::npos) << logged;
  EXPECT_NE(logged.find("( )"), std::string::npos) << logged;
}

}  // namespace
}  // namespace Zelk::DebugView
