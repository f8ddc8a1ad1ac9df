/*
 * Drives the button widgets through simulated frames and mouse input and checks what they draw and
 * when they report a press. Each test puts its widgets in a body that runs once per frame, because
 * hover and press state carries over from one frame to the next. The first frame lays the buttons
 * out and yields their rectangles, which later frames use to place the mouse.
 */
#include "debugview/buttons.h"

#include <gtest/gtest.h>

#include "debugview/widget_frame.h"
#include "debugview/zoom_image.h"

namespace Zelk::DebugView {
namespace {

using ButtonsTest = WidgetFrame;

// The texture of the last draw command that holds one of ours (names 11 to 13).
ImTextureID LastPicture(const ImDrawList* list) {
  // Searched from the end, so the newest picture wins; commands with other textures, such as the
  // font's, are passed over.
  for (int i = list->CmdBuffer.Size - 1; i >= 0; --i) {
    const ImTextureID id = list->CmdBuffer[i].TextureId;
    if (id == TextureId(11) || id == TextureId(12) || id == TextureId(13)) return id;
  }
  return nullptr;
}

TEST_F(ButtonsTest, PictureButtonsNeedThreeTextures) {
  // Both start at values the expectations reject, so a body that never ran would fail the test.
  bool pressed = true;
  int added = -1;
  Frame([&] {
    const int first = DrawList()->VtxBuffer.Size;
    pressed = ImageButtonStates({11, 12}, ImVec2(20, 20));
    pressed = pressed || ImageButtonSelectable({11, 12}, true, ImVec2(20, 20));
    added = DrawList()->VtxBuffer.Size - first;
  });
  EXPECT_FALSE(pressed);
  EXPECT_EQ(added, 0);
}

TEST_F(ButtonsTest, ThePictureFollowsTheButtonState) {
  const std::vector<unsigned int> textures = {11, 12, 13};
  ImTextureID shown = nullptr;
  ImTextureID selected_shown = nullptr;
  ImRect button;
  bool pressed = false;
  auto body = [&] {
    // Gathered over the frames, since a press is reported in a single frame.
    pressed |= ImageButtonStates(textures, ImVec2(20, 20), ImVec2(0, 0), ImVec2(1, 1), 2);
    button = LastItem();
    shown = LastPicture(DrawList());
    ImageButtonSelectable(textures, true, ImVec2(20, 20));
    selected_shown = LastPicture(DrawList());
  };
  Frame(body);
  EXPECT_EQ(shown, TextureId(11));
  EXPECT_EQ(selected_shown, TextureId(13)) << "a selected button always shows the third picture";
  // 20 + 2 * 2 = 24.
  EXPECT_FLOAT_EQ(button.GetWidth(), 24.0f) << "size plus the padding on both sides";
  // The states follow in order: hovering shows 12, holding shows 13, and the release completes the
  // press.
  Io().MousePos = button.GetCenter();
  Frame(body);
  EXPECT_EQ(shown, TextureId(12));
  Io().MouseDown[0] = true;
  Frame(body);
  EXPECT_EQ(shown, TextureId(13));
  Io().MouseDown[0] = false;
  Frame(body);
  EXPECT_TRUE(pressed);
}

TEST_F(ButtonsTest, ADisabledFlatButtonAndATextButtonCannotBePressed) {
  bool flat = false;
  bool text = false;
  ImRect flat_rect;
  ImRect text_rect;
  auto body = [&] {
    flat |= FlatButton("flat", ImVec2(60, 20), false);
    flat_rect = LastItem();
    text |= TextButton("text");
    text_rect = LastItem();
  };
  // The rectangles are empty until this frame has run.
  Frame(body);
  Click(flat_rect.GetCenter(), body);
  Click(text_rect.GetCenter(), body);
  EXPECT_FALSE(flat);
  EXPECT_FALSE(text);
  EXPECT_FLOAT_EQ(text_rect.GetHeight(), ImGui::GetFontSize()) << "no vertical frame padding";
}

TEST_F(ButtonsTest, AnEnabledFlatButtonAndAFlagButtonPress) {
  bool flat = false;
  bool flagged = false;
  ImRect flat_rect;
  ImRect flag_rect;
  auto body = [&] {
    flat |= FlatButton("flat", ImVec2(60, 20), true);
    flat_rect = LastItem();
    flagged |= FlagButton("on click", ImVec2(60, 20), ImGuiButtonFlags_PressedOnClick);
    flag_rect = LastItem();
  };
  Frame(body);
  Click(flat_rect.GetCenter(), body);
  EXPECT_TRUE(flat);
  // Moved and pressed step by step instead of with Click, so the result can be checked while the
  // mouse button is still down.
  Io().MousePos = flag_rect.GetCenter();
  Frame(body);
  Io().MouseDown[0] = true;
  Frame(body);
  EXPECT_TRUE(flagged) << "pressed on the click itself";
  Io().MouseDown[0] = false;
  Frame(body);
}

}  // namespace
}  // namespace Zelk::DebugView
