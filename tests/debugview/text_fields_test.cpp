/*
 * Types and clicks into text, colour and combo fields over several ImGui frames, then checks both
 * the caller's variable and the value the widget returned. A first frame lays the widget out, its
 * rectangle is taken from LastItem, and Click aims at that rectangle while running the same lambda
 * again. Results gathered with |= remember a change from an earlier frame, whereas plainly
 * assigned ones describe the last frame run.
 */
#include "debugview/text_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "debugview/widget_frame.h"

namespace Zelk::DebugView {
namespace {

using TextFieldsTest = WidgetFrame;

TEST_F(TextFieldsTest, AStringFieldTakesTypedText) {
  std::string text = "ab";
  bool changed = false;
  ImRect field;
  auto body = [&] {
    changed |= InputString("##text", &text);
    field = LastItem();
  };
  Frame(body);
  Click(field.GetCenter(), body);
  Io().AddInputCharactersUTF8("cd");
  Frame(body);
  EXPECT_TRUE(changed);
  // Four characters mean that the typed pair was inserted and did not replace the old text; where
  // it went in is left open.
  EXPECT_EQ(text.size(), 4u);
  EXPECT_NE(text.find("cd"), std::string::npos) << text;
}

TEST_F(TextFieldsTest, LongTextsAreEditedWholeInsteadOfOverflowingAFixedBuffer) {
  const std::string long_text(300, 'x');
  std::string line = long_text;
  std::string lines = long_text;
  // Both flags start true and are overwritten in each pass, so a widget has to report false itself
  // for the last check to hold.
  bool line_changed = true;
  bool lines_changed = true;
  ImRect field;
  auto body = [&] {
    line_changed = InputString("##line", &line);
    field = LastItem();
    lines_changed = InputStringMultiline("##lines", &lines);
  };
  Frame(body);
  Click(field.GetCenter(), body);
  // The field is full to its last byte, so typing adds nothing, and nothing is cut either.
  Io().AddInputCharacter('y');
  Frame(body);
  EXPECT_EQ(line, long_text);
  EXPECT_EQ(lines, long_text);
  EXPECT_FALSE(line_changed || lines_changed);
}

TEST_F(TextFieldsTest, ATextBeyondTheLargestSharedBufferIsShownReadOnlyAndKept) {
  // Ten characters over the limit are enough to take the read-only path; the copy below is what
  // the text is compared with after the click and the key.
  std::string huge(kMultilineBufferMax + 10, 'z');
  const std::string original = huge;
  bool changed = true;
  ImRect field;
  auto body = [&] {
    changed = InputStringMultiline("##huge", &huge, ImVec2(200, 100));
    field = LastItem();
  };
  Frame(body);
  Click(field.GetCenter(), body);
  Io().AddInputCharacter('q');
  Frame(body);
  EXPECT_FALSE(changed);
  EXPECT_EQ(huge, original);
}

TEST_F(TextFieldsTest, ColourFieldsClampAndMarkTheirValues) {
  // 300 lies above the range 0 to 255 and becomes 255, -5 lies below it and becomes 0, and the
  // last two values are already valid.
  int colour[4] = {300, -5, 10, 255};
  ImRect red;
  ImRect yellow;
  bool has_red = false;
  bool has_yellow = false;
  bool result = false;
  auto body = [&] {
    ImDrawList* list = DrawList();
    const int first = list->VtxBuffer.Size;
    ImGui::SetNextItemWidth(400);
    result = ColorIntEdit4("##colour", colour, true);
    has_red = BoxOfColour(list, first, IM_COL32(255, 0, 0, 255), &red);
    has_yellow = BoxOfColour(list, first, IM_COL32(255, 255, 0, 255), &yellow);
  };
  Frame(body);
  EXPECT_TRUE(result);
  EXPECT_EQ(colour[0], 255);
  EXPECT_EQ(colour[1], 0);
  EXPECT_TRUE(has_red);
  EXPECT_TRUE(has_yellow);
  EXPECT_LT(red.Max.x, yellow.Min.x) << "the first field is red, the second yellow";
  // The first frame wrote the clamped values back into the array, so this one finds nothing out of
  // range and draws no marks.
  Frame(body);
  EXPECT_FALSE(has_red || has_yellow) << "only for the frame that clamped";
}

TEST_F(TextFieldsTest, ColourFieldsTakeLabelsOfAnyLength) {
  int colour[4] = {1, 2, 3, 4};
  // The label is 502 characters long, and its ## prefix keeps ImGui from displaying it.
  const std::string label = "##" + std::string(500, 'c');
  Frame([&] { ColorIntEdit4(label.c_str(), colour, false); });
  EXPECT_EQ(colour[3], 4);
}

TEST_F(TextFieldsTest, AComboOfStringsReportsTheChoiceThroughTheIndexOnly) {
  const std::vector<std::string> items = {"first", "second", "third"};
  // -1 stands for no choice, so the closed combo has no item text to show.
  int index = -1;
  bool result = true;
  ImRect combo;
  auto body = [&] {
    result = ComboStrings("##combo", &index, items);
    combo = LastItem();
  };
  Frame(body);
  const std::string logged = LoggedText(body);
  EXPECT_EQ(logged.find("first"), std::string::npos) << "no preview without an index";
  Click(combo.GetCenter(), body);
  Frame(body);  // the popup settles where it fits
  // ImGui gives the popup of an outermost combo this window name.
  const ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
  ASSERT_NE(popup, nullptr);
  const ImGuiStyle& style = ImGui::GetStyle();
  // One row is the font size plus the item spacing, so the middle of the second row lies one and a
  // half font sizes plus one spacing below the start.
  const ImVec2 second = popup->DC.CursorStartPos + ImVec2(5.0f, ImGui::GetFontSize() * 1.5f + style.ItemSpacing.y);
  Click(second, body);
  EXPECT_EQ(index, 1);
  // The last frame returns false although the index has moved to 1, so callers have to compare the
  // index to notice a choice.
  EXPECT_FALSE(result);
}

TEST_F(TextFieldsTest, SevenFloatsStandOnOneRow) {
  float values[7] = {1, 2, 3, 4, 5, 6, 7};
  ImRect row;
  Frame([&] {
    InputFloat7("##seven", values);
    row = LastItem();
  });
  EXPECT_FLOAT_EQ(row.GetHeight(), ImGui::GetFrameHeight());
}

}  // namespace
}  // namespace Zelk::DebugView
