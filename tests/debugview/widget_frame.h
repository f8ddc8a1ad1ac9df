#pragma once

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <vector>

namespace Zelk::DebugView {

inline ::testing::AssertionResult NearVec2(ImVec2 v, float x, float y) {
  if (ImFabs(v.x - x) <= 1e-5f && ImFabs(v.y - y) <= 1e-5f) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << v.x << ", " << v.y << ") is not (" << x << ", " << y << ")";
}

// A Dear ImGui context with a built font atlas and no renderer: each frame runs a body inside one
// window placed at (0, 0), with the mouse state the test set. Nothing is written to disk.
class WidgetFrame : public ::testing::Test {
 protected:
  static constexpr float kWindowSize = 600.0f;

  void SetUp() override {
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(800, 700);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  }
  void TearDown() override { ImGui::DestroyContext(context_); }

  // One frame: the body runs inside the window "Test" unless `in_window` is false.
  void Frame(const std::function<void()>& body, bool in_window = true) {
    ImGuiIO& io = ImGui::GetIO();
    ImGui::NewFrame();
    if (in_window) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(kWindowSize, kWindowSize));
      ImGui::Begin("Test", nullptr, window_flags_);
      body();
      ImGui::End();
    } else {
      body();
    }
    ImGui::Render();
    io.MouseWheel = 0.0f;
  }

  // Mouse moves to the point, presses the button for one frame and releases it the next.
  void Click(ImVec2 at, const std::function<void()>& body, int button = 0) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    Frame(body);
    io.MouseDown[button] = true;
    Frame(body);
    io.MouseDown[button] = false;
    Frame(body);
  }

  static ImGuiIO& Io() { return ImGui::GetIO(); }
  static ImGuiContext& Context() { return *GImGui; }
  // The rectangle of the item drawn last.
  static ImRect LastItem() { return GImGui->LastItemData.Rect; }
  static ImDrawList* DrawList() { return ImGui::GetWindowDrawList(); }

  // The bounding box of the vertices of one colour that the draw list holds from `first` on.
  static bool BoxOfColour(const ImDrawList* list, int first, ImU32 colour, ImRect* box) {
    bool found = false;
    *box = ImRect(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (int i = first; i < list->VtxBuffer.Size; ++i) {
      if (list->VtxBuffer[i].col != colour) continue;
      box->Add(list->VtxBuffer[i].pos);
      found = true;
    }
    return found;
  }

  // The text the widgets render while the body runs, one frame, through ImGui's logging to the
  // clipboard. Logging ends with the first window that ends, so a popup the body draws ends it.
  std::string LoggedText(const std::function<void()>& body) {
    Frame([&] {
      ImGui::LogToClipboard();
      body();
      ImGui::LogFinish();
    });
    const char* text = ImGui::GetClipboardText();
    return text != nullptr ? text : "";
  }

  ImGuiWindowFlags window_flags_ = ImGuiWindowFlags_NoSavedSettings;

 private:
  ImGuiContext* context_ = nullptr;
};

}  // namespace Zelk::DebugView
