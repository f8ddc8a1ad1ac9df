/*
 * Keeps one OpenGL texture together with its zoom and pan state and draws it in one of three
 * interaction styles. The setters first drop the old texture, then upload a new one or borrow the
 * caller's; owns_texture decides whether it is deleted later. Each draw call shows the texture
 * rectangle from uv_min to uv_max and turns this frame's input into the next one. The styles share
 * zoom, uv_min and uv_max, so switching between them carries the current view over.
 */
#include "debugview/image_view.h"

#include <GL/gl.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "debugview/texture_upload.h"
#include "debugview/view_math.h"
#include "debugview/window_queries.h"
#include "debugview/zoom_image.h"

namespace Zelk::DebugView {
namespace {

constexpr float kPanButton = 30.0f;

bool Positive(ImVec2 size) { return size.x > 0.0f && size.y > 0.0f; }

// Deletes an owned texture and forgets whichever texture the view had.
void DropTexture(ImageView& view) {
  if (view.owns_texture && view.texture != 0) glDeleteTextures(1, &view.texture);
  view.owns_texture = false;
  view.texture = 0;
}

struct PanButtons {
  bool up = false;
  bool left = false;
  bool down = false;
  bool right = false;
  bool Any() const { return up || left || down || right; }
};

// Reports the button as held on every frame it stays down, not just on the click, which is what
// makes panning continuous.
bool HeldButton(const char* label) {
  ImGui::Button(label, ImVec2(kPanButton, kPanButton));
  return ImGui::IsItemActive();
}

// The W, A, S, D buttons in a small window over the picture's top-left corner.
PanButtons DrawPanWindow(const void* view, ImVec2 corner, bool take_focus) {
  if (take_focus) ImGui::SetNextWindowFocus();
  ImGui::SetNextWindowPos(corner, ImGuiCond_Always, ImVec2(0, 0));
  char name[40];
  // ImGui takes the window's id from "###" onward, so the view's address gives every view its own
  // pan window.
  std::snprintf(name, sizeof name, "WASD###%p", view);
  PanButtons held;
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoBackground;
  if (ImGui::Begin(name, nullptr, flags)) {
    const ImGuiStyle& style = ImGui::GetStyle();
    for (ImGuiCol colour : {ImGuiCol_Button, ImGuiCol_ButtonActive, ImGuiCol_ButtonHovered}) {
      ImVec4 half = style.Colors[colour];
      half.w *= 0.5f;
      ImGui::PushStyleColor(colour, half);
    }
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
    // The empty square fills the place left of W, so that W stands above S in the row A, S, D.
    ImGui::Dummy(ImVec2(kPanButton, kPanButton));
    ImGui::SameLine();
    held.up = HeldButton("W");
    held.left = HeldButton("A");
    ImGui::SameLine();
    held.down = HeldButton("S");
    ImGui::SameLine();
    held.right = HeldButton("D");
    // Three button colours and the border were pushed; the count must match them.
    ImGui::PopStyleColor(4);
  }
  ImGui::End();
  return held;
}

}  // namespace

// The size and layout are kept even when nothing is uploaded, so a positive width does not mean
// there is a texture.
ImageView::ImageView(const void* pixels, int w, int h, int layout) : width(w), height(h), pixel_type(layout) {
  if (pixels != nullptr && w > 0 && h > 0) owns_texture = UploadTexture(pixels, w, h, &texture, layout);
}

ImageView::ImageView(unsigned int name, int w, int h) : texture(name), width(w), height(h) {}

ImageView::~ImageView() { DropTexture(*this); }

// The name must not be that of the view's own texture, since an owned one is deleted before the
// name is stored.
bool ImageView::SetTexture(unsigned int name, int w, int h) {
  DropTexture(*this);
  texture = name;
  width = w;
  height = h;
  return true;
}

// The old texture is gone and the new size stored even when this returns false.
bool ImageView::SetPixels(const void* pixels, int w, int h, int layout) {
  DropTexture(*this);
  width = w;
  height = h;
  pixel_type = layout;
  if (pixels == nullptr || w <= 0 || h <= 0) return false;
  owns_texture = UploadTexture(pixels, w, h, &texture, layout);
  return owns_texture;
}

bool ImageView::LoadFile(const std::string& path) {
  DropTexture(*this);
  // Zeroed before loading so that the previous picture's size does not outlive its texture.
  width = 0;
  height = 0;
  owns_texture = LoadTextureFile(path, &texture, &width, &height);
  return owns_texture;
}

void ImageView::Release() { DropTexture(*this); }

bool ImageView::DrawCentreZoom(ImVec2 size) {
  return DrawCentreZoomed(texture, size, &uv_min, &drag_anchor, &zoom, ImGuiMouseButton_Right, 1.0f, &uv_max);
}

// Returns true while a drag goes on; the frame of the release already returns false. The wheel
// changes only target_zoom, which the next call takes over into zoom.
bool ImageView::DrawSmoothDrag(ImVec2 size) {
  if (!Positive(size) || texture == 0) return false;
  const ImGuiIO& io = ImGui::GetIO();
  if (target_zoom < 1.0f) target_zoom = 1.0f;
  // The pointer's movement is taken in display sizes, as the centre zoom takes it, so that a drag
  // across the whole picture moves the shown rectangle by one picture.
  const ImVec2 moved = dragging ? (io.MousePos - drag_anchor) / size : ImVec2(0, 0);
  if (target_zoom != zoom) {
    const float shift = (target_zoom - zoom) / target_zoom * 0.5f;
    drag_uv_min = drag_uv_min - ImVec2(shift, shift);
    zoom = target_zoom;
  }
  const ImVec2 span(1.0f / target_zoom, 1.0f / target_zoom);
  uv_min = AddClamped(true, drag_uv_min, moved);
  // The minimum is worked out again from the clamped maximum, so the rectangle keeps its full span
  // at the edge. At zoom 2 the span is 0.5: a minimum of 0.7 would reach 1.2, and with the maximum
  // held at 1 the minimum becomes 0.5.
  uv_max = AddClamped(true, uv_min, span);
  uv_min = uv_max - span;
  DrawPicture(texture, size, uv_min, uv_max);
  if (ImGui::IsItemHovered()) {
    // A drag starts only when zoomed in and on the first frame of the press, so a button pressed
    // elsewhere and moved onto the picture starts none.
    if (std::fabs(target_zoom - 1.0f) >= FLT_EPSILON && !dragging && ImGui::IsMouseDown(ImGuiMouseButton_Left) &&
        io.MouseDownDuration[ImGuiMouseButton_Left] == 0.0f) {
      dragging = true;
      drag_anchor = io.MousePos;
      // The corner at the start of the drag; the whole movement since then is added to it each
      // frame, so nothing accumulates.
      drag_uv_min = uv_min;
      LockWindowMove(true);
    }
    target_zoom = std::fmax(1.0f, 0.1f * io.MouseWheel + zoom);
  }
  if (!dragging) return false;
  // Tested outside the hover block, so a release beside the picture also ends the drag and unlocks
  // the window.
  if (ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
    dragging = false;
    drag_uv_min = uv_min;
    LockWindowMove(false);
  }
  return dragging;
}

bool ImageView::DrawPointZoom(ImVec2 size) {
  if (!Positive(size)) return false;
  if (zoom <= 1.0f) {
    zoom = 1.0f;
    uv_min = ImVec2(0, 0);
    uv_max = ImVec2(1, 1);
    uv_span = ImVec2(1, 1);
  }
  const ImGuiIO& io = ImGui::GetIO();
  // Read before the picture is drawn, because an ImGui item moves the cursor on.
  const ImVec2 corner = ImGui::GetCursorScreenPos();
  DrawPicture(texture, size, uv_min, uv_max);
  if (ImGui::IsItemHovered()) {
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left) && io.MouseDownDuration[ImGuiMouseButton_Left] == 0.0f)
      dragging = true;
    const float next = std::fmax(1.0f, zoom + 0.1f * io.MouseWheel);
    if (next != zoom) {
      // Keep the texture point under the pointer where it is.
      const ImVec2 p = AddClamped(true, uv_min, (io.MousePos - corner) / size / zoom, ImVec2(0, 0), ImVec2(1, 1));
      // With zoom 2 going to 2.5, keep is 0.8. For uv_min 0.2 and the pointer halfway across, p is
      // 0.2 + 0.5 / 2 = 0.45 and the new minimum 0.16 + 0.09 = 0.25; 0.25 + 0.5 / 2.5 is 0.45
      // again.
      const float keep = zoom / next;
      uv_min = AddClamped(true, uv_min * keep, p * (1.0f - keep));
      zoom = next;
    }
  }
  if (dragging && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) dragging = false;
  if (zoom != 1.0f) {
    // The pan window takes the focus each frame except while a press that began on the picture is
    // held.
    const PanButtons held = DrawPanWindow(this, corner, !dragging);
    float step = 1.0f / size.y;
    if (held.Any() && pan_hold_frame != 0) {
      // Panning speeds up the longer a button is held.
      step = static_cast<float>(ImGui::GetFrameCount() - pan_hold_frame) / 10.0f * (1.0f / size.y);
    }
    if (held.up) uv_min = SubtractClamped(true, uv_min, ImVec2(0, step));
    if (held.left) uv_min = SubtractClamped(true, uv_min, ImVec2(step, 0));
    if (held.down) uv_min = AddClamped(true, uv_min, ImVec2(0, step));
    if (held.right) uv_min = AddClamped(true, uv_min, ImVec2(step, 0));
    if (!held.Any()) {
      // Zero stands for no button held, so letting go starts the speed-up afresh.
      pan_hold_frame = 0;
    } else if (pan_hold_frame == 0) {
      pan_hold_frame = ImGui::GetFrameCount();
    }
  }
  uv_span = ImVec2(1.0f / zoom, 1.0f / zoom);
  // The picture is already drawn at this point, so the new rectangle shows on the next call.
  uv_max = AddClamped(true, uv_min, uv_span);
  uv_min = uv_max - uv_span;
  return true;
}

bool ImageView::Draw(int mode, ImVec2 size) {
  if (mode == 1) return DrawPointZoom(size);
  if (size.x > 0.0f && size.y > 0.0f) return DrawCentreZoom(size);
  return false;
}

}  // namespace Zelk::DebugView
