/*
 * Draws single widgets in headless ImGui frames and judges them by return value, by the last
 * item's rectangle and by the vertices they add to the draw list. Each body runs inside Frame and
 * leaves its results in captured locals, which are checked after the frame ends. Tests that need
 * hovering first draw once to learn where the item lies, then move the pointer there and draw
 * again.
 */
#include "debugview/decorations.h"

#include <gtest/gtest.h>

#include <cfloat>

#include "debugview/plot_lines.h"
#include "debugview/widget_frame.h"

namespace Zelk::DebugView {
namespace {

using DecorationsTest = WidgetFrame;

TEST_F(DecorationsTest, TheSpinnerDrawsOneDotPerCountInsideItsSquare) {
  bool drawn = false;
  bool none = true;
  ImRect item;
  int vertices = 0;
  Frame([&] {
    ImDrawList* list = DrawList();
    // A count of 0 must return false; this call comes before first is read, so it cannot add to
    // the vertices counted for the second spinner.
    none = Spinner("##none", ImVec4(1, 0, 0, 1), ImVec4(0, 0, 1, 1), 0, 10, 1);
    const int first = list->VtxBuffer.Size;
    drawn = Spinner("##spin", ImVec4(1, 0, 0, 1), ImVec4(0, 0, 1, 1), 8, 11, 2);
    item = LastItem();
    vertices = list->VtxBuffer.Size - first;
  });
  EXPECT_FALSE(none);
  EXPECT_TRUE(drawn);
  EXPECT_FLOAT_EQ(item.GetWidth(), 20.0f);
  // Eight circles of twelve points need at least 96 vertices; anti-aliased fills add fringe
  // vertices, so the check is only a lower bound.
  EXPECT_GT(vertices, 8 * 12 - 1) << "eight filled circles of twelve segments";
}

TEST_F(DecorationsTest, TheHelpTooltipShowsOnlyOverItsItemAndWithText) {
  bool over = false;
  bool empty = true;
  bool away = true;
  ImRect button;
  auto body = [&] {
    ImGui::Button("help");
    button = LastItem();
    over = HelpTooltip("100% help", 0.8f);
    empty = HelpTooltip("", 0.8f);
  };
  Frame(body);
  // Every frame overwrites over, so the result without hovering is saved before the pointer moves.
  away = over;
  Io().MousePos = button.GetCenter();
  Frame(body);
  Frame(body);
  EXPECT_FALSE(away);
  EXPECT_TRUE(over);
  EXPECT_FALSE(empty);
}

TEST_F(DecorationsTest, PlotLinesTakeTheGivenColourAndMarkTheHoveredSegment) {
  const float values[] = {0, 1, 0.5f, 1};
  const ImU32 colour = IM_COL32(10, 200, 30, 255);
  ImRect frame;
  ImRect lines;
  ImRect hovered;
  bool has_hovered = false;
  auto body = [&] {
    ImDrawList* list = DrawList();
    const int first = list->VtxBuffer.Size;
    PlotLinesColored("##plot", values, 4, 0, nullptr, FLT_MAX, FLT_MAX, ImVec2(300, 80), sizeof(float), colour);
    frame = LastItem();
    BoxOfColour(list, first, colour, &lines);
    has_hovered = BoxOfColour(list, first, ImGui::GetColorU32(ImGuiCol_PlotLinesHovered), &hovered);
  };
  Frame(body);
  EXPECT_FALSE(has_hovered);
  EXPECT_GT(lines.GetWidth(), 280.0f);
  Io().MousePos = ImVec2(frame.Min.x + frame.GetWidth() * 0.5f, frame.GetCenter().y);
  Frame(body);
  Frame(body);
  ASSERT_TRUE(has_hovered);
  // Four values make three segments, so one takes about 100 of the 300 pixels, below the limit of
  // 150.
  EXPECT_LT(hovered.GetWidth(), frame.GetWidth() / 2) << "one segment of three";
}

TEST_F(DecorationsTest, TheVerticalSeparatorStaysOnTheLine) {
  ImRect button;
  ImRect separator;
  Frame([&] {
    ImGui::Button("a");
    button = LastItem();
    VerticalSeparator(6);
    separator = LastItem();
  });
  EXPECT_FLOAT_EQ(separator.Min.y, button.Min.y);
  EXPECT_FLOAT_EQ(separator.Min.x, button.Max.x + 6);
}

}  // namespace
}  // namespace Zelk::DebugView
