#pragma once

#include <string>
#include <vector>

namespace Zelk::DebugView {

// Path fields with a choose button on the same line; the field's id is "##" + label. The file
// and folder buttons open the shared file dialog under the label as key and title; the caller
// shows the dialog each frame under that key and reads the choice from it.

// An editable path; returns whether the button "选择路径" was pressed.
bool PathField(const std::string& label, std::string* path);
// A read-only path; the button "选择" opens the dialog on the extensions' filter with a
// read-only file name. Returns whether the button was pressed.
bool FileField(const std::string& label, const std::string& current_path, const std::string& start_folder,
               const std::vector<std::string>& extensions);
// An editable folder path; the button "选择" opens the dialog for a folder. Returns true when the
// button was pressed, else whether the path was edited.
bool FolderField(const std::string& label, std::string* path, const std::string& start_folder);

}  // namespace Zelk::DebugView
