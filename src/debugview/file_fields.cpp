/*
 * Pairs a text input with a button on the same line and turns a press into an OpenModal call on
 * the one shared dialog, which holds a single key at a time.
 */
#include "debugview/file_fields.h"

#include <imgui.h>

#include "debugview/file_dialog.h"
#include "debugview/file_filter.h"
#include "debugview/text_fields.h"

namespace Zelk::DebugView {
namespace {

// Fields share the same button texts, so the label after "##" keeps their ids apart.
bool ChooseButton(const char* text, const std::string& label) {
  ImGui::SameLine();
  return ImGui::Button((text + ("##" + label)).c_str());
}

}  // namespace

bool PathField(const std::string& label, std::string* path) {
  InputString(("##" + label).c_str(), path);
  return ChooseButton("选择路径", label);
}

bool FileField(const std::string& label, const std::string& current_path, const std::string& start_folder,
               const std::vector<std::string>& extensions) {
  // InputString gets a writable copy, so the caller's path stays untouched.
  std::string shown = current_path;
  InputString(("##" + label).c_str(), &shown, ImGuiInputTextFlags_ReadOnly);
  const bool pressed = ChooseButton("选择", label);
  if (pressed) {
    SharedFileDialog().OpenModal(label, label, BuildExtensionFilter(extensions).c_str(), start_folder, "", 1, nullptr,
                                 kDialogReadOnlyFileName);
  }
  return pressed;
}

bool FolderField(const std::string& label, std::string* path, const std::string& start_folder) {
  // Both results are stored before they are combined, so the button is still drawn in a frame
  // where the text was edited.
  const bool edited = InputString(("##" + label).c_str(), path);
  const bool pressed = ChooseButton("选择", label);
  if (pressed) SharedFileDialog().OpenModal(label, label, nullptr, start_folder, 1, nullptr, kDialogReadOnlyFileName);
  return pressed || edited;
}

}  // namespace Zelk::DebugView
