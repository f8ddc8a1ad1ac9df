/*
 * Shows a texture through a UV rectangle of side 1 / zoom. ZoomImageAtPointer stores that
 * rectangle's top-left corner, while DrawCentreZoomed stores a pan offset from the centred
 * rectangle and a drag anchor. The caller owns this state and passes it back each frame; wheel
 * input is applied after drawing, so a new zoom shows on the next call.
 */
#include "debugview/zoom_image.h"

#include <imgui_internal.h>

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "debugview/view_math.h"
#include "debugview/window_queries.h"

namespace Zelk::DebugView {
namespace {

// A negative x in the anchor means that no drag is running.
const ImVec2 kNoDrag(-1.0f, -1.0f);

bool Positive(ImVec2 size) { return size.x > 0.0f && size.y > 0.0f; }

}  // namespace

void DrawPicture(unsigned int texture, ImVec2 size, ImVec2 uv_min, ImVec2 uv_max) {
  ImGui::Image(TextureId(texture), size, uv_min, uv_max, ImVec4(1, 1, 1, 1), ImVec4(0, 0, 0, 0));
}

ImTextureID TextureId(unsigned int texture) {
  return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture));
}

bool ZoomImageAtPointer(unsigned int texture, ImVec2 size, ImVec2* uv_min, float* zoom) {
  if (uv_min == nullptr || zoom == nullptr || !Positive(size)) return false;
  if (*zoom <= 1.0f) {
    *zoom = 1.0f;
    *uv_min = ImVec2(0, 0);
  }
  const float span = 1.0f / *zoom;
  const ImVec2 corner = ImGui::GetCursorScreenPos();
  // Clamping the far corner and stepping back keeps the span whole: at zoom 2, a corner of 0.8
  // becomes 0.5.
  const ImVec2 uv_max = AddClamped(true, *uv_min, ImVec2(span, span));
  *uv_min = uv_max - ImVec2(span, span);
  DrawPicture(texture, size, *uv_min, uv_max);
  if (!ImGui::IsItemHovered()) return true;
  const ImGuiIO& io = ImGui::GetIO();
  const float next = std::fmax(1.0f, *zoom + 0.1f * io.MouseWheel);
  // Without a zoom change the rectangle must stay put, not recentre on the pointer.
  if (next == *zoom) return true;
  // The new rectangle is centred on the texture point under the pointer.
  const ImVec2 p = *uv_min + (io.MousePos - corner) / size / *zoom;
  const ImVec2 next_span(1.0f / next, 1.0f / next);
  // At a new zoom of 2 with p = 0.9, a is 0.65, b is held to 1 and the corner becomes 0.5.
  const ImVec2 a = SubtractClamped(true, p, next_span * 0.5f);
  const ImVec2 b = AddClamped(true, a, next_span);
  *uv_min = b - next_span;
  *zoom = next;
  return true;
}

bool DrawCentreZoomed(unsigned int texture, ImVec2 size, ImVec2* pan_offset, ImVec2* drag_anchor, float* zoom,
                      ImGuiMouseButton button, float wheel_sign, ImVec2* shown_max) {
  if (pan_offset == nullptr || drag_anchor == nullptr || zoom == nullptr || !Positive(size)) return false;
  float margin = 0.0f;
  if (*zoom < 1.0f) {
    *zoom = 1.0f;
  } else {
    // Zoom 2 gives a margin of 0.25 and a span of 0.5, the middle half of the texture.
    margin = (*zoom - 1.0f) * 0.5f / *zoom;
  }
  const float start_zoom = *zoom;
  const float span = 1.0f - 2.0f * margin;
  const ImGuiIO& io = ImGui::GetIO();
  ImVec2 offset = *pan_offset;
  if (std::fabs(*zoom - 1.0f) < FLT_EPSILON) {
    *drag_anchor = kNoDrag;
  } else if (drag_anchor->x >= 0.0f) {
    // Moving 50 pixels left over a 200-pixel picture adds 0.25. The stored offset stays unchanged
    // until release, so each frame measures from the same anchor.
    offset = *pan_offset + (*drag_anchor - io.MousePos) / size;
  }
  ImVec2 uv_min = AddClamped(true, ImVec2(margin, margin), offset);
  const ImVec2 uv_max = AddClamped(true, uv_min, ImVec2(span, span));
  uv_min = uv_max - ImVec2(span, span);
  if (shown_max != nullptr) *shown_max = uv_max;
  DrawPicture(texture, size, uv_min, uv_max);
  if (ImGui::IsItemHovered()) {
    // The anchor test keeps a running drag from being restarted every frame.
    if (std::fabs(*zoom - 1.0f) >= FLT_EPSILON && drag_anchor->x < 0.0f && ImGui::IsMouseDown(button)) {
      *drag_anchor = io.MousePos;
      LockWindowMove(true);
    }
    *zoom = std::fmax(1.0f, *zoom + wheel_sign * 0.1f * io.MouseWheel);
  }
  if (ImGui::IsMouseReleased(button)) {
    // The offset is rebuilt from the rectangle actually shown, so dragging past an edge isn't
    // stored. At zoom 2, a uv_min of 0.4 gives 0.4 - 0.25 = 0.15.
    const float shift = (start_zoom - 1.0f) * 0.5f / *zoom;
    *pan_offset = uv_min - ImVec2(shift, shift);
    if (drag_anchor->x >= 0.0f) LockWindowMove(false);
    *drag_anchor = kNoDrag;
  }
  return true;
}

bool DragZoomImage(unsigned int texture, ImVec2 size, ImVec2* pan_offset, ImVec2* drag_anchor, float* zoom,
                   ImGuiMouseButton button) {
  return DrawCentreZoomed(texture, size, pan_offset, drag_anchor, zoom, button, -1.0f, nullptr);
}

}  // namespace Zelk::DebugView
