#pragma once

#include <imgui.h>

#include <string>

namespace Zelk::DebugView {

// One picture on screen: an OpenGL texture with its size, drawn with zoom and pan. The view owns
// at most one texture, and deletes an owned one before it replaces or drops it. Used on the
// drawing thread with the OpenGL context current.
struct ImageView {
  bool dragging = false;
  bool owns_texture = false;
  float zoom = 1.0f;
  float target_zoom = 1.0f;
  ImVec2 uv_min = ImVec2(0, 0);  // the centre-zoom draw keeps its pan offset here
  ImVec2 uv_max = ImVec2(1, 1);
  ImVec2 uv_span = ImVec2(0, 0);
  ImVec2 drag_anchor = ImVec2(0, 0);
  ImVec2 drag_uv_min = ImVec2(0, 0);
  unsigned int texture = 0;
  int width = 0;
  int height = 0;
  int pixel_type = 0;
  int pan_hold_frame = 0;

  ImageView() = default;
  // Uploads the pixels when there are any and the size is positive.
  ImageView(const void* pixels, int width, int height, int layout);
  // Shows a texture that stays the caller's.
  ImageView(unsigned int texture, int width, int height);
  ~ImageView();
  ImageView(const ImageView&) = delete;
  ImageView& operator=(const ImageView&) = delete;

  bool SetTexture(unsigned int name, int w, int h);
  bool SetPixels(const void* pixels, int w, int h, int layout);
  bool LoadFile(const std::string& path);
  void Release();

  // Centre zoom: the wheel zooms, a right-button drag pans.
  bool DrawCentreZoom(ImVec2 size);
  // Left-button drag with the zoom eased in at the next draw.
  bool DrawSmoothDrag(ImVec2 size);
  // The wheel zooms at the pointer; while zoomed, W, A, S and D buttons over the picture pan it.
  bool DrawPointZoom(ImVec2 size);
  // Mode 1 is DrawPointZoom, any other DrawCentreZoom.
  bool Draw(int mode, ImVec2 size);
};

}  // namespace Zelk::DebugView
