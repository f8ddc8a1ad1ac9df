#pragma once

#include <imgui.h>

#include <string>
#include <vector>

#include "debugview/file_filter.h"

namespace Zelk::DebugView {

// Dialog flag: the file name field cannot be typed into; a file is chosen from the list.
constexpr int kDialogReadOnlyFileName = 2;

// A small modal file and folder chooser for the debug windows. It is opened under a key, shown
// every frame with Display under the same key, and read once Display reports it closed.
class FileDialog {
 public:
  struct Entry {
    std::string name;
    bool is_folder = false;
  };

  // Choosing a file through the filter, starting in the folder with the file name filled in.
  void OpenModal(const std::string& key, const std::string& title, const char* filter, const std::string& folder,
                 const std::string& file_name, int max_selection, void* user_data, int flags);
  // With a filter, choosing a file starting at the path (a folder, or a file in one); without,
  // choosing a folder starting at the path.
  void OpenModal(const std::string& key, const std::string& title, const char* filter, const std::string& path,
                 int max_selection, void* user_data, int flags);

  // Draws the dialog opened under this key; true on the frame the user closes it.
  bool Display(const std::string& key, ImVec2 size = ImVec2(520, 360));
  bool IsOpened(const std::string& key) const { return opened_ && key == key_; }
  bool IsOk() const { return ok_; }
  // The chosen file or folder, once closed with OK.
  const std::string& GetFilePathName() const { return chosen_; }
  const std::string& GetCurrentPath() const { return folder_; }
  void Close();

  const std::string& Title() const { return title_; }
  const std::vector<FilterChoice>& Filters() const { return filters_; }
  const std::string& FileName() const { return file_name_; }
  bool FileNameReadOnly() const { return (flags_ & kDialogReadOnlyFileName) != 0; }
  bool ChoosesFolder() const { return choose_folder_; }
  int MaxSelection() const { return max_selection_; }
  void* UserData() const { return user_data_; }
  // The current folder's sub-folders, then its files that pass the chosen filter, by name.
  const std::vector<Entry>& Entries() const { return entries_; }

  // What a click on an entry does: a folder is entered, a file's name taken.
  void Choose(const Entry& entry);
  // OK: the chosen path is set when there is one; returns whether the dialog closed.
  bool Accept();

 private:
  void Start(const std::string& key, const std::string& title, const char* filter, int max_selection, void* user_data,
             int flags);
  void List();
  std::string PopupName() const { return title_ + "###" + key_; }

  std::string key_;
  std::string title_;
  std::vector<FilterChoice> filters_;
  int filter_index_ = 0;
  std::string folder_;
  std::string file_name_;
  std::string chosen_;
  std::vector<Entry> entries_;
  bool choose_folder_ = false;
  int max_selection_ = 1;
  void* user_data_ = nullptr;
  int flags_ = 0;
  bool opened_ = false;
  bool popup_pending_ = false;
  bool ok_ = false;
};

// The one dialog of the process, made at its first use and kept until exit.
FileDialog& SharedFileDialog();

}  // namespace Zelk::DebugView
