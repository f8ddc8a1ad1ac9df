/*
 * Checks the file dialog first as plain state, through opening, listing, choosing and accepting
 * without a frame, and then as drawn by ImGui, both directly and through the path fields that open
 * it. Every test works on a scratch folder holding one subfolder and three files, against which
 * the listings are compared. The field tests reach one shared dialog that is not part of the
 * fixture, so what a test leaves open there can be seen by the next.
 */
#include "debugview/file_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "debugview/file_fields.h"
#include "debugview/widget_frame.h"
#include "support/scratch_dir.h"

namespace Zelk::DebugView {
namespace {

class FileDialogTest : public WidgetFrame {
 protected:
  void SetUp() override {
    WidgetFrame::SetUp();
    std::filesystem::create_directory(dir_.File("sub"));
    // Each temporary stream closes at the end of its statement, so the files exist before a dialog
    // lists the folder. The upper-case extension is there to test the filter's case handling.
    for (const char* name : {"b.png", "a.PNG", "notes.txt"}) std::ofstream(dir_.File(name)) << "x";
  }
  ScratchDir dir_;
};

std::vector<std::string> Names(const FileDialog& dialog) {
  std::vector<std::string> names;
  for (const FileDialog::Entry& entry : dialog.Entries()) names.push_back(entry.name);
  return names;
}

TEST_F(FileDialogTest, TheDialogListsFoldersThenTheFilesItsFilterLetsThrough) {
  FileDialog dialog;
  int user = 0;
  dialog.OpenModal("key", "Title", ".png{.png}", dir_.File(""), "", 1, &user, kDialogReadOnlyFileName);
  EXPECT_TRUE(dialog.IsOpened("key"));
  EXPECT_FALSE(dialog.IsOpened("other"));
  EXPECT_TRUE(dialog.FileNameReadOnly());
  EXPECT_EQ(dialog.UserData(), &user);
  EXPECT_EQ(dialog.MaxSelection(), 1);
  // The folder comes first although it sorts last by name, a.PNG passes the .png filter despite
  // its case, and notes.txt is left out.
  EXPECT_EQ(Names(dialog), (std::vector<std::string>{"sub", "a.PNG", "b.png"}));

  EXPECT_FALSE(dialog.Accept()) << "no file chosen yet";
  // Index 2 is b.png, after sub and a.PNG; choosing a file only fills in the name, and Accept then
  // closes the dialog.
  dialog.Choose(dialog.Entries()[2]);
  EXPECT_EQ(dialog.FileName(), "b.png");
  ASSERT_TRUE(dialog.Accept());
  EXPECT_TRUE(dialog.IsOk());
  EXPECT_FALSE(dialog.IsOpened("key"));
  // Comparing as paths goes by components, so a doubled separator in either string makes no
  // difference.
  EXPECT_EQ(std::filesystem::path(dialog.GetFilePathName()), std::filesystem::path(dir_.File("b.png")));
}

TEST_F(FileDialogTest, AFolderDialogListsFoldersOnlyAndChoosesTheFolderItIsIn) {
  FileDialog dialog;
  // A null filter is what makes this a folder dialog.
  dialog.OpenModal("folder", "Folder", nullptr, dir_.File(""), 1, nullptr, kDialogReadOnlyFileName);
  EXPECT_TRUE(dialog.ChoosesFolder());
  EXPECT_EQ(Names(dialog), std::vector<std::string>{"sub"});
  dialog.Choose(dialog.Entries()[0]);
  // Choosing a folder enters it, and sub is empty. Accept then succeeds without a file name,
  // because the current folder is itself the answer.
  EXPECT_TRUE(dialog.Entries().empty());
  ASSERT_TRUE(dialog.Accept());
  EXPECT_EQ(std::filesystem::path(dialog.GetFilePathName()), std::filesystem::path(dir_.File("sub")));
}

TEST_F(FileDialogTest, APathToAFileStartsInItsFolderWithItsName) {
  FileDialog dialog;
  dialog.OpenModal("k", "T", ".txt", dir_.File("notes.txt"), 1, nullptr, 0);
  // For a path ending in a slash, parent_path() only drops that slash, so the expected value is
  // still the scratch folder.
  EXPECT_EQ(std::filesystem::path(dialog.GetCurrentPath()), std::filesystem::path(dir_.File("")).parent_path());
  EXPECT_EQ(dialog.FileName(), "notes.txt");
  EXPECT_EQ(Names(dialog), (std::vector<std::string>{"sub", "notes.txt"}));
}

TEST_F(FileDialogTest, DisplayShowsTheModalUnderItsKeyUntilCancelled) {
  FileDialog dialog;
  dialog.OpenModal("key", "Title", ".png{.png}", dir_.File(""), "", 1, nullptr, 0);
  bool closed = false;
  auto body = [&] { closed = dialog.Display("key"); };
  Frame(body);
  Frame(body);
  // ImGui takes a window's identity from the part after "###", so the key identifies the modal
  // whatever its title says.
  const ImGuiWindow* modal = ImGui::FindWindowByName("Title###key");
  ASSERT_NE(modal, nullptr);
  EXPECT_TRUE(modal->Active);
  EXPECT_TRUE(modal->Flags & ImGuiWindowFlags_Modal);
  EXPECT_FALSE(closed);
  dialog.Close();
  Frame(body);
  EXPECT_FALSE(closed) << "a closed dialog draws nothing";
}

TEST_F(FileDialogTest, TheFileFieldOpensTheSharedDialogOnItsExtensions) {
  bool pressed = false;
  ImRect button;
  auto body = [&] {
    // Click runs several frames and the press is reported in just one of them, so the results are
    // combined instead of overwritten.
    pressed |= FileField("Picture", "/tmp/x.png", dir_.File(""), {"png", "bmp"});
    button = LastItem();
  };
  Frame(body);
  Click(button.GetCenter(), body);
  ASSERT_TRUE(pressed);
  const FileDialog& dialog = SharedFileDialog();
  EXPECT_TRUE(dialog.IsOpened("Picture"));
  EXPECT_EQ(dialog.Title(), "Picture");
  ASSERT_EQ(dialog.Filters().size(), 2u);
  EXPECT_EQ(dialog.Filters()[1].name, ".bmp");
  EXPECT_TRUE(dialog.FileNameReadOnly());
  EXPECT_EQ(dialog.FileName(), "");
  // The shared dialog outlives this test, so it is closed here to keep its open state out of later
  // ones.
  SharedFileDialog().Close();
}

TEST_F(FileDialogTest, TheFolderFieldReportsAnEditWithoutItsButton) {
  std::string path = "/data";
  bool result = false;
  ImRect input;
  auto body = [&] {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    result = FolderField("Folder", &path, dir_.File(""));
    // LastItem() could be the field's button, so the text input is found from the cursor position
    // before drawing; its first 20 pixels are enough to click on.
    input = ImRect(start, start + ImVec2(20, ImGui::GetFrameHeight()));
  };
  Frame(body);
  Click(input.GetCenter(), body);
  Io().AddInputCharactersUTF8("/x");
  bool edited = false;
  Frame([&] {
    result = FolderField("Folder", &path, dir_.File(""));
    edited |= result;
  });
  EXPECT_TRUE(edited);
  // Where the click puts the text cursor decides where "/x" lands, so it is searched for anywhere
  // in the path.
  EXPECT_NE(path.find("/x"), std::string::npos) << path;
  EXPECT_FALSE(SharedFileDialog().IsOpened("Folder"));
}

TEST_F(FileDialogTest, ThePathFieldsButtonIsReported) {
  std::string path = "/data";
  bool pressed = false;
  ImRect button;
  auto body = [&] {
    pressed |= PathField("Where", &path);
    button = LastItem();
  };
  Frame(body);
  Click(button.GetCenter(), body);
  EXPECT_TRUE(pressed);
  EXPECT_EQ(path, "/data");
}

}  // namespace
}  // namespace Zelk::DebugView
