/*
 * Holds the state of a modal file or folder chooser and draws it with ImGui. OpenModal resets that
 * state and reads the folder, while the popup itself is opened by the next Display call with the
 * matching key. Display then runs once per frame until OK or Cancel makes it return true. Changing
 * the folder or the filter calls List again, which keeps entries_ in step with both. Accept leaves
 * the result in chosen_ and ok_, which outlast Close and are reset by the next Start.
 */
#include "debugview/file_dialog.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "debugview/text_fields.h"

namespace Zelk::DebugView {
namespace {

namespace fs = std::filesystem;

// An absolute name replaces the folder: "/home" joined with "/tmp/a.txt" gives "/tmp/a.txt".
std::string Joined(const std::string& folder, const std::string& name) { return (fs::path(folder) / name).string(); }

}  // namespace

// A null filter makes this a folder chooser. The folder and file name are left to the OpenModal
// overloads, which call List after this because listing depends on the mode and the filters set
// here.
void FileDialog::Start(const std::string& key, const std::string& title, const char* filter, int max_selection,
                       void* user_data, int flags) {
  key_ = key;
  title_ = title;
  choose_folder_ = filter == nullptr;
  filters_ = filter != nullptr ? ParseDialogFilter(filter) : std::vector<FilterChoice>{};
  filter_index_ = 0;
  max_selection_ = max_selection;
  user_data_ = user_data;
  flags_ = flags;
  chosen_.clear();
  ok_ = false;
  opened_ = true;
  popup_pending_ = true;
}

void FileDialog::OpenModal(const std::string& key, const std::string& title, const char* filter,
                           const std::string& folder, const std::string& file_name, int max_selection, void* user_data,
                           int flags) {
  Start(key, title, filter, max_selection, user_data, flags);
  folder_ = folder.empty() ? "." : folder;
  file_name_ = file_name;
  List();
}

void FileDialog::OpenModal(const std::string& key, const std::string& title, const char* filter,
                           const std::string& path, int max_selection, void* user_data, int flags) {
  Start(key, title, filter, max_selection, user_data, flags);
  std::error_code error;
  // The error_code overload does not throw. A path that is no existing directory is split as a
  // file: "/data/a.png" gives folder "/data" and name "a.png", and a bare "a.png" gives folder
  // ".".
  if (path.empty() || fs::is_directory(path, error)) {
    folder_ = path.empty() ? "." : path;
    file_name_.clear();
  } else {
    const fs::path file(path);
    folder_ = file.has_parent_path() ? file.parent_path().string() : ".";
    file_name_ = choose_folder_ ? std::string() : file.filename().string();
  }
  List();
}

void FileDialog::Close() {
  opened_ = false;
  popup_pending_ = false;
}

void FileDialog::List() {
  entries_.clear();
  std::error_code error;
  // A folder that cannot be read ends the loop through `error` and leaves the list empty or cut
  // short, without an exception.
  for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
    // Kept apart from `error`, so that one entry whose kind cannot be read does not stop the
    // listing.
    std::error_code kind_error;
    Entry entry{it->path().filename().string(), it->is_directory(kind_error)};
    if (entry.is_folder) {
      entries_.push_back(std::move(entry));
    } else if (!choose_folder_ && (filters_.empty() || FilterPasses(filters_[filter_index_], entry.name))) {
      entries_.push_back(std::move(entry));
    }
  }
  // Folders come first, then names in byte order, so "Zoo" sorts before "apple".
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return a.is_folder != b.is_folder ? a.is_folder : a.name < b.name; });
}

void FileDialog::Choose(const Entry& entry) {
  if (entry.is_folder) {
    folder_ = Joined(folder_, entry.name);
    List();
  } else {
    file_name_ = entry.name;
  }
}

// An empty file name is refused and the dialog stays open. The file need not exist, so a new name
// can be typed.
bool FileDialog::Accept() {
  if (choose_folder_) {
    chosen_ = folder_;
  } else if (!file_name_.empty()) {
    chosen_ = Joined(folder_, file_name_);
  } else {
    return false;
  }
  ok_ = true;
  Close();
  return true;
}

bool FileDialog::Display(const std::string& key, ImVec2 size) {
  if (!IsOpened(key)) return false;
  const std::string name = PopupName();
  // OpenPopup has to run inside an ImGui frame, in the same ID scope as BeginPopupModal, so it
  // waits for this call and happens once per opening.
  if (popup_pending_) {
    ImGui::OpenPopup(name.c_str());
    popup_pending_ = false;
  }
  ImGui::SetNextWindowSize(size, ImGuiCond_Appearing);
  // EndPopup may be called after a true result alone, hence the early return.
  if (!ImGui::BeginPopupModal(name.c_str())) return false;
  bool closed = false;
  ImGui::TextUnformatted(folder_.c_str());
  if (ImGui::Button("..")) {
    folder_ = fs::path(folder_).has_parent_path() ? fs::path(folder_).parent_path().string() : "/";
    List();
  }
  if (!filters_.empty()) {
    ImGui::SameLine();
    ImGui::SetNextItemWidth(160);
    if (ImGui::BeginCombo("##filter", filters_[filter_index_].name.c_str())) {
      for (std::size_t i = 0; i < filters_.size(); ++i) {
        if (ImGui::Selectable(filters_[i].name.c_str(), static_cast<int>(i) == filter_index_)) {
          filter_index_ = static_cast<int>(i);
          List();
        }
      }
      ImGui::EndCombo();
    }
  }
  // Leaves two rows below the list; the negative child height means "all but this much".
  const float footer = ImGui::GetFrameHeightWithSpacing() * 2.0f;
  ImGui::BeginChild("entries", ImVec2(0, -footer), true);
  // Entering a folder re-lists it, so the choice waits until the list has been drawn.
  const Entry* clicked = nullptr;
  for (const Entry& entry : entries_) {
    const std::string text = (entry.is_folder ? "[D] " : "    ") + entry.name;
    // A Selectable closes the popup around it by default, which would dismiss the dialog on the
    // first click.
    if (ImGui::Selectable(text.c_str(), !entry.is_folder && entry.name == file_name_,
                          ImGuiSelectableFlags_DontClosePopups))
      clicked = &entry;
  }
  ImGui::EndChild();
  // Passes a copy, because Choose may call List, which clears entries_ and would leave a reference
  // into it dangling.
  if (clicked != nullptr) Choose(Entry(*clicked));
  if (!choose_folder_) {
    InputString("##file name", &file_name_, FileNameReadOnly() ? ImGuiInputTextFlags_ReadOnly : 0);
    ImGui::SameLine();
  }
  if (ImGui::Button("OK")) closed = Accept();
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) {
    ok_ = false;
    Close();
    closed = true;
  }
  // Close resets the dialog's own flags, while this ends ImGui's popup; it must come before
  // EndPopup.
  if (closed) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  return closed;
}

// All users share one state, so opening a second dialog replaces the first; the key tells Display
// whose it is.
FileDialog& SharedFileDialog() {
  // A function-local static is built once, safely against a concurrent first use.
  static FileDialog dialog;
  return dialog;
}

}  // namespace Zelk::DebugView
