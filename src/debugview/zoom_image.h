#pragma once

#include <imgui.h>

namespace Zelk::DebugView {

ImTextureID TextureId(unsigned int texture);
// The part from uv_min to uv_max of the texture, stretched over size, untinted and unframed.
void DrawPicture(unsigned int texture, ImVec2 size, ImVec2 uv_min, ImVec2 uv_max);

// Zoom-at-pointer view on plain values: the wheel zooms the picture around the texture point
// under the pointer. False (nothing drawn) when a size component is not above 0.
bool ZoomImageAtPointer(unsigned int texture, ImVec2 size, ImVec2* uv_min, float* zoom);

// Centre zoom with a drag on the given mouse button: the pan offset moves with the drag, and the
// wheel zooms out when moved forward.
bool DragZoomImage(unsigned int texture, ImVec2 size, ImVec2* pan_offset, ImVec2* drag_anchor, float* zoom,
                   ImGuiMouseButton button);

// The shared centre-zoom draw behind DragZoomImage and ImageView::DrawCentreZoom. wheel_sign says
// which way a forward wheel step moves the zoom; the shown bottom-right corner goes to *shown_max.
bool DrawCentreZoomed(unsigned int texture, ImVec2 size, ImVec2* pan_offset, ImVec2* drag_anchor, float* zoom,
                      ImGuiMouseButton button, float wheel_sign, ImVec2* shown_max);

}  // namespace Zelk::DebugView
