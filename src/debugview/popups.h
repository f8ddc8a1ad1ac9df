#pragma once

#include <imgui.h>

#include <string>

namespace Zelk::DebugView {

// A modal message with an OK button ("确定"), drawn every frame by its owner. The message is
// shown as it is, "%" signs included.
struct MessagePopup {
  const char* name = "";  // outlives the popup
  std::string message;
  ImVec2 size = ImVec2(300, 180);
  ImVec2 button_size = ImVec2(100, 30);
  bool open_requested = false;

  // Sets the message and opens the popup at once.
  void Show(const std::string& text);
  // Sets the message and opens the popup at the next Draw.
  void Post(const std::string& text);
  void Draw();
};

// The modal "文件已存在" asking whether to overwrite, opened while *open is set: 1 when confirmed,
// -1 when cancelled (both clear *open), 0 otherwise.
int ConfirmOverwritePopup(const std::string& message, bool* open);

}  // namespace Zelk::DebugView
