/*
 * Draws two modal popups: a message with one button, and a question whether to overwrite a file.
 * Both are immediate-mode, so the caller has to run the drawing function every frame while the
 * popup is up. The message popup keeps its text and a pending request in the object, whereas the
 * question keeps its state in the caller's flag and reports the answer once, through the return
 * value.
 */
#include "debugview/popups.h"

#include "debugview/window_queries.h"

namespace Zelk::DebugView {
namespace {

constexpr const char* kOverwriteTitle = "文件已存在";
const ImVec2 kOverwriteSize(300, 180);
const ImVec2 kOverwriteButton(100, 30);

// Shows the message roughly centred above a button row of the given height.
void CentredMessage(const std::string& message, float button_height) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 text = ImGui::CalcTextSize(message.c_str());
  const ImVec2 room = ImGui::GetContentRegionAvail();
  // Text wider than the room starts at the cursor, not left of it. With room 100, text 40 and
  // spacing 8 the shift is (100 - 40 - 16) / 2 = 22.
  const float x = text.x > room.x ? 0.0f : (room.x - text.x - 2.0f * style.ItemSpacing.x) * 0.5f;
  const float y =
      text.y > room.y
          ? 0.0f
          : (room.y - WindowWidthAndTitleHeight().y - text.y - button_height - 8.0f * style.ItemSpacing.y) * 0.5f;
  ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + x, ImGui::GetCursorPosY() + y));
  ImGui::TextUnformatted(message.c_str());
}

}  // namespace

// Opens at once, so it must run at the same ImGui id level as Draw.
void MessagePopup::Show(const std::string& text) {
  message = text;
  ImGui::OpenPopup(name);
}

// Only records the request; Draw opens the popup at its own id level, so this can be called from
// elsewhere.
void MessagePopup::Post(const std::string& text) {
  message = text;
  open_requested = true;
}

void MessagePopup::Draw() {
  if (open_requested) {
    ImGui::OpenPopup(name);
    open_requested = false;
  }
  ImGui::SetNextWindowSize(size);
  ImGui::SetNextWindowBgAlpha(1.0f);
  if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  CentredMessage(message, button_size.y);
  const ImVec2 window = ImGui::GetWindowSize();
  ImGui::SetCursorPos(
      ImVec2((window.x - button_size.x) * 0.5f, window.y - button_size.y - 2.0f * ImGui::GetStyle().WindowPadding.y));
  if (ImGui::Button("确定", button_size)) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// Returns 1 on the frame of "确定", -1 on that of "取消" and 0 otherwise. While *open is true the
// popup is requested every frame, so both buttons clear it; with a null open the popup is not
// opened here.
int ConfirmOverwritePopup(const std::string& message, bool* open) {
  if (open != nullptr && *open) ImGui::OpenPopup(kOverwriteTitle);
  ImGui::SetNextWindowSize(kOverwriteSize);
  ImGui::SetNextWindowBgAlpha(1.0f);
  const ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize;
  if (!ImGui::BeginPopupModal(kOverwriteTitle, nullptr, flags)) return 0;
  CentredMessage(message, kOverwriteButton.y);
  const ImGuiStyle& style = ImGui::GetStyle();
  // Centres the pair of buttons: with a spacing of 8 the left edge is (300 - 200 - 24) / 2 = 38.
  ImGui::SetCursorPos(ImVec2((kOverwriteSize.x - 2.0f * kOverwriteButton.x - 3.0f * style.ItemSpacing.x) * 0.5f,
                             kOverwriteSize.y - kOverwriteButton.y - 2.0f * style.WindowPadding.y));
  int result = 0;
  if (ImGui::Button("确定", kOverwriteButton)) {
    if (open != nullptr) *open = false;
    ImGui::CloseCurrentPopup();
    result = 1;
  }
  ImGui::SameLine();
  if (ImGui::Button("取消", kOverwriteButton)) {
    if (open != nullptr) *open = false;
    ImGui::CloseCurrentPopup();
    // This branch returns early and so has to end the popup itself.
    ImGui::EndPopup();
    return -1;
  }
  ImGui::EndPopup();
  return result;
}

}  // namespace Zelk::DebugView
