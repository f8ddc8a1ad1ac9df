/*
 * Drives the zoomable image views with simulated pointer, wheel and button input, and compares the
 * texture rectangle handed to ImGui with values worked out by hand. Draw records the picture's
 * corner and that rectangle on each frame, and Inside turns fractions of the picture into pointer
 * positions from the recorded corner. Tests therefore draw once before placing the pointer, and
 * once more with it in place before sending a wheel step or a press. Zoom, pan and drag state
 * lives in the view, or in the caller's variables for the free functions, and carries over from
 * frame to frame.
 */
#include "debugview/image_view.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "debugview/widget_frame.h"
#include "debugview/zoom_image.h"

namespace Zelk::DebugView {
namespace {

// No OpenGL here: ImGui only carries the texture name, so any number serves.
constexpr unsigned int kTexture = 7;
// Width and height differ so that mixing up the two axes changes the results.
const ImVec2 kSize(200, 100);

class ImageViewTest : public WidgetFrame {
 protected:
  // Runs a frame drawing through `draw` at the window's cursor; keeps the picture's corner and
  // the texture rectangle ImGui was given.
  void Draw(const std::function<void()>& draw) {
    Frame([&] {
      corner_ = ImGui::GetCursorScreenPos();
      ImDrawList* list = DrawList();
      const int first = list->VtxBuffer.Size;
      draw();
      drawn_ = list->VtxBuffer.Size > first;
      if (drawn_) {
        // ImGui writes a rectangle's corners clockwise from the top left, so the first vertex
        // holds the smallest texture coordinates and the third the largest. This needs the picture
        // to be the first thing draw() adds.
        uv_min_ = list->VtxBuffer[first].uv;
        uv_max_ = list->VtxBuffer[first + 2].uv;
      }
    });
  }
  ImVec2 Inside(float fx, float fy) const { return ImVec2(corner_.x + kSize.x * fx, corner_.y + kSize.y * fy); }

  ImVec2 corner_;
  ImVec2 uv_min_;
  ImVec2 uv_max_;
  bool drawn_ = false;
};

TEST_F(ImageViewTest, AForwardWheelStepZoomsTheMemberViewInAndTheDragViewOut) {
  ImageView view(kTexture, 64, 32);
  ImVec2 offset(0, 0);
  // A negative anchor means that no drag is under way.
  ImVec2 anchor(-1, -1);
  float zoom = 1.0f;
  Draw([&] { view.DrawCentreZoom(kSize); });
  Io().MousePos = Inside(0.5f, 0.5f);
  Draw([&] { view.DrawCentreZoom(kSize); });
  Io().MouseWheel = 1.0f;
  Draw([&] { view.DrawCentreZoom(kSize); });
  EXPECT_FLOAT_EQ(view.zoom, 1.1f);

  Io().MouseWheel = 1.0f;
  Draw([&] { DragZoomImage(kTexture, kSize, &offset, &anchor, &zoom, ImGuiMouseButton_Left); });
  // Here a forward step zooms out, and since 1 is the lower limit the zoom does not change; only
  // the backward step below makes it 1.1.
  EXPECT_FLOAT_EQ(zoom, 1.0f);
  Io().MouseWheel = -1.0f;
  Draw([&] { DragZoomImage(kTexture, kSize, &offset, &anchor, &zoom, ImGuiMouseButton_Left); });
  EXPECT_FLOAT_EQ(zoom, 1.1f);
}

TEST_F(ImageViewTest, CentreZoomShowsTheMiddleAndARightDragPansIt) {
  ImageView view(kTexture, 64, 32);
  view.zoom = 2.0f;
  view.drag_anchor = ImVec2(-1, -1);
  Draw([&] { view.DrawCentreZoom(kSize); });
  // Zoom 2 shows 1 / 2 of the texture, centred, so the rectangle runs from (1 - 0.5) / 2 = 0.25 to
  // 0.75.
  EXPECT_TRUE(NearVec2(uv_min_, 0.25f, 0.25f));
  EXPECT_TRUE(NearVec2(uv_max_, 0.75f, 0.75f));

  Io().MousePos = Inside(0.5f, 0.5f);
  Draw([&] { view.DrawCentreZoom(kSize); });
  Io().MouseDown[ImGuiMouseButton_Right] = true;
  Draw([&] { view.DrawCentreZoom(kSize); });
  EXPECT_TRUE(NearVec2(view.drag_anchor, Inside(0.5f, 0.5f).x, Inside(0.5f, 0.5f).y));
  EXPECT_TRUE(ImGui::FindWindowByName("Test")->Flags & ImGuiWindowFlags_NoMove) << "the drag locks the window";
  // Moving the pointer left by a tenth of the picture shows what lies a tenth further right.
  Io().MousePos = Inside(0.4f, 0.5f);
  Draw([&] { view.DrawCentreZoom(kSize); });
  // The pointer's movement of 0.1 is added to the centred corner without dividing by the zoom:
  // 0.25 + 0.1 = 0.35.
  EXPECT_TRUE(NearVec2(uv_min_, 0.35f, 0.25f));
  Io().MouseDown[ImGuiMouseButton_Right] = false;
  Draw([&] { view.DrawCentreZoom(kSize); });
  EXPECT_LT(view.drag_anchor.x, 0.0f);
  EXPECT_TRUE(NearVec2(view.uv_min, 0.1f, 0.0f));  // the kept pan offset
  Draw([&] { view.DrawCentreZoom(kSize); });
  EXPECT_TRUE(NearVec2(uv_min_, 0.35f, 0.25f)) << "the view stays where the drag left it";
}

TEST_F(ImageViewTest, SmoothDragEasesTheZoomInAndPansWithTheLeftButton) {
  ImageView view(kTexture, 64, 32);
  Draw([&] { view.DrawSmoothDrag(kSize); });
  Io().MousePos = Inside(0.5f, 0.5f);
  Draw([&] { view.DrawSmoothDrag(kSize); });
  Io().MouseWheel = 10.0f;
  Draw([&] { view.DrawSmoothDrag(kSize); });
  // Ten wheel steps of 0.1 raise only the target, 1 + 10 * 0.1 = 2; zoom itself follows on the
  // next draw.
  EXPECT_FLOAT_EQ(view.target_zoom, 2.0f);
  EXPECT_FLOAT_EQ(view.zoom, 1.0f);
  Draw([&] { view.DrawSmoothDrag(kSize); });
  EXPECT_FLOAT_EQ(view.zoom, 2.0f);
  EXPECT_TRUE(NearVec2(uv_min_, 0.0f, 0.0f));  // the shift of -0.25 is clamped at the edge
  EXPECT_TRUE(NearVec2(uv_max_, 0.5f, 0.5f));

  Io().MouseDown[ImGuiMouseButton_Left] = true;
  bool dragging = false;
  Draw([&] { dragging = view.DrawSmoothDrag(kSize); });
  EXPECT_TRUE(dragging);
  Io().MousePos = Inside(0.6f, 0.7f);
  Draw([&] { view.DrawSmoothDrag(kSize); });
  // The pointer moved 20 of 200 pixels across and 20 of 100 down, which gives 0.1 and 0.2, not
  // divided by the zoom. Moving right raises uv_min here, while in the centre zoom moving left
  // does.
  EXPECT_TRUE(NearVec2(uv_min_, 0.1f, 0.2f)) << "the movement counts in display sizes";
  Io().MouseDown[ImGuiMouseButton_Left] = false;
  Draw([&] { dragging = view.DrawSmoothDrag(kSize); });
  EXPECT_FALSE(dragging);
  EXPECT_TRUE(NearVec2(view.drag_uv_min, 0.1f, 0.2f));
}

TEST_F(ImageViewTest, PointZoomKeepsTheTexturePointUnderThePointer) {
  struct Case {
    float fx, fy, min_x, min_y;
  };
  // At zoom 2 the span is 0.5, so a pointer at fraction f needs the corner f * (1 - 0.5) to keep
  // its texture point. For 0.99 that is 0.495, and 0.495 + 0.99 * 0.5 is 0.99 again.
  for (const Case& c :
       {Case{0.5f, 0.5f, 0.25f, 0.25f}, Case{0.0f, 0.0f, 0.0f, 0.0f}, Case{0.99f, 0.99f, 0.495f, 0.495f}}) {
    ImageView view(kTexture, 64, 32);
    Draw([&] { view.DrawPointZoom(kSize); });
    Io().MousePos = Inside(c.fx, c.fy);
    Draw([&] { view.DrawPointZoom(kSize); });
    Io().MouseWheel = 10.0f;
    Draw([&] { view.DrawPointZoom(kSize); });
    EXPECT_FLOAT_EQ(view.zoom, 2.0f);
    EXPECT_TRUE(NearVec2(view.uv_min, c.min_x, c.min_y));
    EXPECT_TRUE(NearVec2(view.uv_span, 0.5f, 0.5f));
    // ImGui reads this position as no mouse, so the next case starts with its view not hovered.
    Io().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  }
}

TEST_F(ImageViewTest, HeldPanButtonsMoveTheViewAndStopAtTheEdge) {
  ImageView view(kTexture, 64, 32);
  view.zoom = 2.0f;
  view.uv_min = ImVec2(0.25f, 0.25f);
  Draw([&] { view.DrawPointZoom(kSize); });
  Draw([&] { view.DrawPointZoom(kSize); });
  char name[40];
  // The view's address forms the window's identity, so each view has a pan window of its own.
  std::snprintf(name, sizeof name, "WASD###%p", static_cast<void*>(&view));
  const ImGuiWindow* pan = ImGui::FindWindowByName(name);
  ASSERT_NE(pan, nullptr);
  EXPECT_TRUE(NearVec2(pan->Pos, corner_.x, corner_.y));
  // The buttons are 30 pixels square. Two buttons and two gaps lie left of the third column, one
  // button and one gap lie above the second row, and 15 more reaches the centre.
  const ImGuiStyle& style = ImGui::GetStyle();
  // "D" is the third button of the second row.
  const ImVec2 d =
      pan->Pos + style.WindowPadding + ImVec2(2 * (30 + style.ItemSpacing.x) + 15, 30 + style.ItemSpacing.y + 15);
  Io().MousePos = d;
  Draw([&] { view.DrawPointZoom(kSize); });
  Io().MouseDown[ImGuiMouseButton_Left] = true;
  Draw([&] { view.DrawPointZoom(kSize); });
  // A step is 1 / 100 = 0.01, taken from the picture's height even for a sideways move.
  EXPECT_TRUE(NearVec2(view.uv_min, 0.25f + 1.0f / kSize.y, 0.25f));
  EXPECT_NE(view.pan_hold_frame, 0);
  EXPECT_FALSE(view.dragging) << "a press on a pan button is no drag of the picture";
  // The corner can go no further than 1 - 0.5 = 0.5. That is 0.24 away, or 24 steps of the first
  // one's size, and the button stays held beyond it.
  for (int i = 0; i < 40; ++i) Draw([&] { view.DrawPointZoom(kSize); });
  EXPECT_TRUE(NearVec2(view.uv_min, 0.5f, 0.25f)) << "the span stays whole at the right edge";
  EXPECT_TRUE(NearVec2(view.uv_max, 1.0f, 0.75f));
  Io().MouseDown[ImGuiMouseButton_Left] = false;
  Draw([&] { view.DrawPointZoom(kSize); });
  EXPECT_EQ(view.pan_hold_frame, 0);
}

TEST_F(ImageViewTest, APlainZoomAtThePointerCentresTheNewRectangleThere) {
  ImVec2 uv_min(0, 0);
  float zoom = 1.0f;
  Draw([&] { ZoomImageAtPointer(kTexture, kSize, &uv_min, &zoom); });
  Io().MousePos = Inside(0.75f, 0.5f);
  Draw([&] { ZoomImageAtPointer(kTexture, kSize, &uv_min, &zoom); });
  Io().MouseWheel = 10.0f;
  Draw([&] { ZoomImageAtPointer(kTexture, kSize, &uv_min, &zoom); });
  EXPECT_FLOAT_EQ(zoom, 2.0f);
  // The new rectangle is centred on the pointer: 0.75 - 0.25 = 0.5 and 0.5 - 0.25 = 0.25. Keeping
  // the point under the pointer would give 0.375 across instead.
  EXPECT_TRUE(NearVec2(uv_min, 0.5f, 0.25f));
}

TEST_F(ImageViewTest, NothingIsDrawnWithoutAPositiveSize) {
  ImageView view(kTexture, 64, 32);
  ImageView empty;
  bool result = true;
  Draw([&] { result = view.Draw(0, ImVec2(0, 100)); });
  EXPECT_FALSE(result);
  EXPECT_FALSE(drawn_);
  for (int mode : {0, 1}) {
    Draw([&] { result = view.Draw(mode, ImVec2(100, -1)); });
    EXPECT_FALSE(result) << mode;
  }
  Draw([&] { result = empty.DrawSmoothDrag(kSize); });
  EXPECT_FALSE(result) << "the smooth drag needs a texture";
  // The same view draws once its size is positive, which shows that the refusals above came from
  // the size.
  Draw([&] { result = view.Draw(1, kSize); });
  EXPECT_TRUE(result);
  EXPECT_TRUE(drawn_);
}

}  // namespace
}  // namespace Zelk::DebugView
