/*
 * Checks how the log window stores text with an index of line starts, and what its buttons and
 * filter do to the shown lines. Text is appended directly, while copying and clearing go through
 * real clicks at positions computed from the window's layout. Clipboard contents then tell which
 * lines were shown. The last test covers the log window kept for the whole process.
 */
#include "debugview/log_window.h"

#include <gtest/gtest.h>

#include <string>

#include "debugview/widget_frame.h"

namespace Zelk::DebugView {
namespace {

class LogWindowTest : public WidgetFrame {
 protected:
  // Clicks a button of the log window by its label.
  void ClickButton(LogWindow& log, const char* label) {
    ImRect rect;
    auto body = [&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(400, 300));
      log.Draw("Log");
    };
    // The window must have been drawn once before its layout can be read.
    Frame(body, false);
    ImGuiWindow* window = ImGui::FindWindowByName("Log");
    // A failed assertion leaves only this helper, and the calling test goes on.
    ASSERT_NE(window, nullptr);
    // The buttons stand on the first row: Options, Clear, Copy.
    const ImGuiStyle& style = ImGui::GetStyle();
    // Walks along the row, adding each button's text width, its padding on both sides and the gap,
    // until the wanted label is reached. Other labels leave rect empty.
    float x = window->DC.CursorStartPos.x;
    for (const char* name : {"Options", "Clear", "Copy"}) {
      const float width = ImGui::CalcTextSize(name).x + style.FramePadding.x * 2;
      if (std::string(name) == label) {
        rect = ImRect(ImVec2(x, window->DC.CursorStartPos.y),
                      ImVec2(x + width, window->DC.CursorStartPos.y + ImGui::GetFrameHeight()));
        break;
      }
      x += width + style.ItemSpacing.x;
    }
    ImGuiIO& io = ImGui::GetIO();
    // An ImGui button acts on release after a press that began over it, so hovering, pressing and
    // releasing each get a frame.
    io.MousePos = rect.GetCenter();
    Frame(body, false);
    io.MouseDown[0] = true;
    Frame(body, false);
    io.MouseDown[0] = false;
    Frame(body, false);
  }
};

TEST_F(LogWindowTest, EachLineBreakStartsALine) {
  LogWindow log;
  // The first line's start is stored even for an empty log, so there is one entry more than there
  // are line breaks.
  EXPECT_EQ(log.line_offsets.Size, 1);
  ASSERT_TRUE(log.Append("first\nsecond\n"));
  ASSERT_TRUE(log.Append("third"));
  ASSERT_EQ(log.line_offsets.Size, 3);
  // "first" and its break take 6 characters and "second" with its break 7, so the lines start at
  // 0, 6 and 13; "third" adds no entry because it has no break.
  EXPECT_EQ(log.line_offsets[1], 6);
  EXPECT_EQ(log.line_offsets[2], 13);
  for (int i = 0; i < 1000; ++i) log.Append("line\n");
  log.Clear();
  EXPECT_EQ(log.text.size(), 0);
  EXPECT_EQ(log.text.Buf.Capacity, 0) << "the old storage is freed";
  EXPECT_EQ(log.line_offsets.Size, 1);
  // ImVector's first allocation holds 8 elements, so the single entry left must sit in fresh
  // storage and not in what a thousand lines needed.
  EXPECT_LE(log.line_offsets.Capacity, 8);
}

TEST_F(LogWindowTest, CopyPutsTheShownLinesOnTheClipboardWithoutTheirBreaks) {
  LogWindow log;
  log.Append("alpha\nbeta\ngamma");
  ClickButton(log, "Copy");
  const std::string copied = ImGui::GetClipboardText();
  EXPECT_NE(copied.find("alpha"), std::string::npos) << copied;
  EXPECT_NE(copied.find("gamma"), std::string::npos) << copied;
}

TEST_F(LogWindowTest, AnActiveFilterShowsOnlyTheLinesThatPassIt) {
  LogWindow log;
  log.Append("apple\nbanana\ncherry\n");
  std::snprintf(log.filter.InputBuf, sizeof log.filter.InputBuf, "an");
  // Writing to InputBuf alone changes nothing until Build() splits it into the terms that are
  // matched.
  log.filter.Build();
  ClickButton(log, "Copy");
  const std::string copied = ImGui::GetClipboardText();
  EXPECT_NE(copied.find("banana"), std::string::npos) << copied;
  EXPECT_EQ(copied.find("apple"), std::string::npos) << copied;
  EXPECT_EQ(copied.find("cherry"), std::string::npos) << copied;
}

TEST_F(LogWindowTest, ClearEmptiesTheLog) {
  LogWindow log;
  log.Append("one\ntwo\n");
  ClickButton(log, "Clear");
  EXPECT_EQ(log.text.size(), 0);
  EXPECT_EQ(log.line_offsets.Size, 1);
}

TEST(ProcessLogWindowTest, ThereIsNoneUntilOneIsMade) {
  // The window stays set after this test, so this check needs that nothing in the process has made
  // one before.
  EXPECT_EQ(ProcessLogWindow(), nullptr);
  ProcessLogWindow() = std::make_unique<LogWindow>();
  ProcessLogWindow()->Append("kept until exit\n");
  EXPECT_EQ(ProcessLogWindow()->line_offsets.Size, 2);
}

}  // namespace
}  // namespace Zelk::DebugView
