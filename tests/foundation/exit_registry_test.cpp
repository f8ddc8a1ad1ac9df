/*
 * Fills, trims and runs the table of exit callbacks, first inside the test process and then
 * through a real process exit. The in-process callbacks append their number to one shared list, so
 * a single vector shows which ones ran and in what order. The table outlives a single test, so the
 * fixture empties it before and after each one. The exit test runs in a child process and is
 * judged by what that process writes to stderr.
 */
#include "foundation/exit_registry.h"

#include <gtest/gtest.h>
#include <zelk/image.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "foundation/last_error.h"
#include "support/log_capture.h"

namespace Zelk {
namespace {

// The callbacks are plain function pointers and carry no state, so they need a list they can reach
// from anywhere.
std::vector<int>& Calls() {
  static std::vector<int> calls;
  return calls;
}

// Each N gives a separate function with its own address, which matters because the table refuses
// an address it already holds.
template <int N>
void Record() {
  Calls().push_back(N);
}

// Expands to &Record<0>, &Record<1> and so on, so the function at index i records i.
template <int... N>
std::vector<AtExitFn> Functions(std::integer_sequence<int, N...>) {
  return {&Record<N>...};
}

// Entries pushed here would otherwise run when the test program ends.
class ExitRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    AtExitClear();
    Calls().clear();
  }
  void TearDown() override { AtExitClear(); }
};

TEST_F(ExitRegistry, RefusesNullDuplicatesAndTheEntryAfterTheLast) {
  const std::vector<AtExitFn> functions = Functions(std::make_integer_sequence<int, 130>());
  LogCapture log;
  EXPECT_FALSE(AtExitPush(nullptr));
  for (int i = 0; i < 128; ++i) ASSERT_TRUE(AtExitPush(functions[i])) << i;
  EXPECT_FALSE(AtExitPush(functions[128]));
  // The table is full and also holds this function; the third message shows that the duplicate is
  // what gets reported.
  EXPECT_FALSE(AtExitPush(functions[5]));
  EXPECT_EQ(log.Records(), (std::vector<std::string>{
                               "warning|AtExitPush:Trying to register nullptr into AtExit! Skipped!",
                               "warning|AtExitPush:Can not register the the function into AtExit!",
                               "warning|AtExitPush:The function is register into AtExit!",
                           }));
  // This drops Record<127> and makes room for Record<129>, so the run still makes 128 calls and
  // the last one records 129.
  EXPECT_TRUE(AtExitClearLast());
  EXPECT_TRUE(AtExitPush(functions[129]));
  AtExitRun();
  ASSERT_EQ(Calls().size(), 128u);
  EXPECT_EQ(Calls()[126], 126);
  EXPECT_EQ(Calls()[127], 129);
}

TEST_F(ExitRegistry, DeleteKeepsTheOthersInOrder) {
  AtExitPush(&Record<1>);
  AtExitPush(&Record<2>);
  AtExitPush(&Record<3>);
  EXPECT_TRUE(AtExitDelete(&Record<2>));
  AtExitRun();
  EXPECT_EQ(Calls(), (std::vector<int>{1, 3}));
  LogCapture log;
  EXPECT_FALSE(AtExitDelete(&Record<2>));
  EXPECT_FALSE(AtExitDelete(nullptr));
  EXPECT_EQ(log.Records(), (std::vector<std::string>{
                               "debug|AtExitDelete:Can not delete callback from AtExit, it's not found!",
                               "debug|AtExitDelete:Trying to delete nullptr from AtExit! Skipped!",
                           }));
  // Running leaves the table as it is; a new entry goes after the ones still there.
  AtExitPush(&Record<4>);
  // Without this the list would still hold 1 and 3 from the first run.
  Calls().clear();
  AtExitRun();
  EXPECT_EQ(Calls(), (std::vector<int>{1, 3, 4}));
}

void SayFirst() { std::fputs("first;", stderr); }
void SaySecond() { std::fputs("second;", stderr); }
void UseTheLibrary() {
  // Logging, the last-error message and the value-type tables must all still be there.
  ZELK_LOG_WARN("exit callback {}", 3);
  // Replaces the message set in RegisterAndExit, so the callback shows that writing works at this
  // stage as well as reading.
  SetLastErrorMessage("a message too long for any small-string buffer");
  const std::string message = CopyLastErrorMessage();
  const Image image = Image::Create(ImageType::Mono8, {4, 4});
  const bool valid = image.IsValid();
  Image::Destroy(image, true);
  std::fprintf(stderr, "third:%s:%d;", message.c_str(), valid ? 1 : 0);
}
void NeverRuns() { std::fputs("deleted;", stderr); }

void RegisterAndExit() {
  AtExitPush(&SayFirst);
  AtExitPush(&NeverRuns);
  AtExitPush(&SaySecond);
  AtExitPush(&UseTheLibrary);
  AtExitDelete(&NeverRuns);
  // Built after the first registration: it must still outlive the callbacks.
  SetLastErrorMessage("an earlier message, long enough to live on the heap");
  // A normal exit is needed here, since it is what runs exit handlers and static destructors.
  std::exit(0);
}

TEST_F(ExitRegistry, EntriesRunAtProcessExitInOrderWhileTheLibraryIsIntact) {
  // The threadsafe style starts the test program afresh for the child, so its table holds no
  // entries from this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is unbroken from "first;" to the end of the output, so "deleted;" or other text on
  // stderr between or after the callbacks fails the test.
  EXPECT_EXIT(RegisterAndExit(), ::testing::ExitedWithCode(0),
              "first;second;third:a message too long for any small-string buffer:1;$");
}

}  // namespace
}  // namespace Zelk
