/*
 * Drives slider and drag widgets through simulated ImGui frames and compares the stored value or
 * the drawn boxes with worked-out positions; the format patching is checked on its own, without a
 * frame. A lambda holds the widget code, and input written to Io() between two Frame calls is what
 * the second one sees. The drawing tests note the vertex count before the widget and hand it to
 * BoxOfColour, so that the search starts at the widget's own vertices.
 */
#include "debugview/scalar_widgets.h"

#include <gtest/gtest.h>

#include <string>

#include "debugview/widget_frame.h"

namespace Zelk::DebugView {
namespace {

using ScalarWidgetsTest = WidgetFrame;

TEST(PatchIntFormatTest, FloatConversionsBecomeIntegerOnes) {
  struct Case {
    const char* format;
    const char* patched;
  };
  // The whole conversion is replaced, width and precision included, so %5.2f becomes a bare %d,
  // while the escaped %% before %.1f is not taken for a conversion.
  for (const Case& c :
       {Case{"%.0f", "%d"}, Case{"%.3f mm", "%d mm"}, Case{"%5.2f", "%d"}, Case{"%s", "%s"}, Case{"x = %f!", "x = %d!"},
        Case{"%d", "%d"}, Case{"100%% %.1f", "100%% %d"}, Case{"none", "none"}}) {
    EXPECT_STREQ(PatchIntFormat(c.format), c.patched) << c.format;
  }
}

// 8004 characters go in and 8002 come out, as the four of %.2f shrink to two.
TEST(PatchIntFormatTest, ALongFormatIsPatchedWhole) {
  const std::string prefix(5000, 'a');
  const std::string suffix(3000, 'b');
  EXPECT_EQ(PatchIntFormat((prefix + "%.2f" + suffix).c_str()), prefix + "%d" + suffix);
}

TEST_F(ScalarWidgetsTest, ALockedThinSliderIgnoresThePointerWhileAnEditableOneFollowsIt) {
  for (bool editable : {false, true}) {
    int value = 0;
    ImRect frame;
    auto body = [&] {
      ImGui::SetNextItemWidth(200);
      SliderIntThin("##slider", &value, 0, 100, "%d", editable);
      frame = LastItem();
    };
    // This pass just lays the slider out, so that frame holds a rectangle to aim at.
    Frame(body);
    Io().MousePos = ImVec2(frame.Min.x + 5, frame.GetCenter().y);
    Frame(body);
    Io().MouseDown[0] = true;
    Frame(body);
    // Two pixels short of the right edge already counts as the upper limit, hence the exact 100
    // expected below.
    Io().MousePos = ImVec2(frame.Max.x - 2, frame.GetCenter().y);
    Frame(body);
    Frame(body);
    Io().MouseDown[0] = false;
    Frame(body);
    if (editable) {
      EXPECT_EQ(value, 100);
    } else {
      EXPECT_EQ(value, 0) << "the pointer does not move a locked slider";
    }
  }
}

TEST_F(ScalarWidgetsTest, TheKeyboardStillSetsALockedThinSlider) {
  int value = 0;
  bool focus = true;
  auto body = [&] {
    // The request applies to the next item and is made once; repeating it would ask for the focus
    // again in later frames, while the text is being typed.
    if (focus) ImGui::SetKeyboardFocusHere();
    focus = false;
    SliderIntThin("##locked", &value, 0, 100, "%d", false);
  };
  Frame(body);
  Frame(body);
  Io().AddInputCharactersUTF8("42");
  Frame(body);
  EXPECT_EQ(value, 42);
}

TEST_F(ScalarWidgetsTest, TheThinSliderDrawsATwoPixelTrackAndAGrabOfTheMinimumWidth) {
  const ImGuiStyle& style = ImGui::GetStyle();
  float value = 0.5f;
  const float low = 0.0f;
  const float high = 1.0f;
  ImRect frame;
  ImRect track;
  ImRect grab;
  Frame([&] {
    ImDrawList* list = DrawList();
    const int first = list->VtxBuffer.Size;
    ImGui::SetNextItemWidth(200);
    SliderScalarThin("##thin", ImGuiDataType_Float, &value, &low, &high, "%.2f");
    frame = LastItem();
    BoxOfColour(list, first, ImGui::GetColorU32(ImGuiCol_FrameBg), &track);
    BoxOfColour(list, first, ImGui::GetColorU32(ImGuiCol_SliderGrab), &grab);
  });
  EXPECT_NEAR(track.GetHeight(), 2.0f, 0.01f);
  EXPECT_NEAR(track.GetCenter().y, frame.GetCenter().y, 0.01f);
  EXPECT_NEAR(grab.GetWidth(), style.GrabMinSize, 0.01f);
  EXPECT_NEAR(grab.GetCenter().x, frame.GetCenter().x, 1.0f);
}

TEST_F(ScalarWidgetsTest, TheDragBarFillsTheValuesShareOfTheFrame) {
  const int low = 0;
  const int high = 10;
  for (int value : {5, 0, 10}) {
    ImRect frame;
    ImRect bar;
    bool has_bar = false;
    Frame([&] {
      ImDrawList* list = DrawList();
      const int first = list->VtxBuffer.Size;
      ImGui::SetNextItemWidth(200);
      DragScalarFill("##drag", ImGuiDataType_S32, &value, 1.0f, &low, &high);
      frame = LastItem();
      has_bar = BoxOfColour(list, first, ImGui::GetColorU32(ImGuiCol_FrameBg), &bar);
    });
    if (value == 0) {
      EXPECT_FALSE(has_bar);
      continue;
    }
    ASSERT_TRUE(has_bar) << value;
    EXPECT_FLOAT_EQ(bar.Min.x, frame.Min.x + 1);
    // With value 5 the share is 5 / 10 * 200 = 100 pixels, less a one-pixel margin, so the bar
    // ends 99 pixels from the left edge.
    EXPECT_FLOAT_EQ(bar.Max.x, frame.Min.x + value / 10.0f * 200.0f - 1) << value;
  }
}

TEST_F(ScalarWidgetsTest, EqualDragLimitsGiveNoBar) {
  const double limit = 3.0;
  double value = 3.0;
  // Starts true, so the false expected below must come from the search.
  bool has_bar = true;
  Frame([&] {
    ImDrawList* list = DrawList();
    const int first = list->VtxBuffer.Size;
    // With equal limits the share would be (3 - 3) / (3 - 3), a division of zero by zero.
    DragScalarFill("##same", ImGuiDataType_Double, &value, 1.0f, &limit, &limit);
    ImRect bar;
    has_bar = BoxOfColour(list, first, ImGui::GetColorU32(ImGuiCol_FrameBg), &bar);
  });
  EXPECT_FALSE(has_bar);
}

}  // namespace
}  // namespace Zelk::DebugView
