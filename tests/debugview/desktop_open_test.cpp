#include "debugview/desktop_open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "support/scratch_dir.h"

namespace Zelk::DebugView {
namespace {

// Puts a stand-in "xdg-open" first on PATH that records its argument count and arguments, one a
// line, into a file of the scratch folder (written whole, then renamed into place).
class DesktopOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    saved_path_ = path != nullptr ? path : "";
    bin_ = dir_.File("bin");
    ASSERT_EQ(::mkdir(bin_.c_str(), 0700), 0);
    record_ = dir_.File("record");
    const std::string script = bin_ + "/xdg-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record_ << ".part'\nmv '" << record_
                          << ".part' '" << record_ << "'\n";
    ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
    ::setenv("PATH", (bin_ + ":" + saved_path_).c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }

  // The recorded lines, waiting up to ten seconds for the opener to run.
  std::string Recorded() {
    for (int i = 0; i < 1000 && !FileExists(record_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string text = ReadFileBytes(record_);
    std::remove(record_.c_str());
    return text;
  }

  ScratchDir dir_;
  std::string bin_;
  std::string record_;
  std::string saved_path_;
};

TEST_F(DesktopOpenTest, ThePathReachesTheOpenerUnchangedAsItsOneArgument) {
  for (const std::string& path : {std::string("/data/a b.png"), std::string("x; rm -rf $(echo y) `z` 'q' \"w\" | &"),
                                  std::string("/tmp/*.png"), std::string("")}) {
    ASSERT_TRUE(OpenWithDesktop(path)) << path;
    EXPECT_EQ(Recorded(), "1\n" + path + "\n");
  }
}

TEST_F(DesktopOpenTest, APathLookingLikeAnOptionIsPassedAsARelativePath) {
  ASSERT_TRUE(OpenWithDesktop("--help"));
  EXPECT_EQ(Recorded(), "1\n./--help\n");
}

TEST_F(DesktopOpenTest, NoChildIsLeftToReap) {
  ASSERT_TRUE(OpenWithDesktop("/data/a.png"));
  Recorded();
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(DesktopOpenTest, WithoutAnOpenerNothingStarts) {
  ::setenv("PATH", dir_.File("empty").c_str(), 1);
  EXPECT_FALSE(OpenWithDesktop("/data/a.png"));
}

}  // namespace
}  // namespace Zelk::DebugView
