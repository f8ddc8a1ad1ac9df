/*
 * Checks how the last-error state is split between threads: the code belongs to the thread that
 * set it, while the message is one text that all threads see.
 */
#include <gtest/gtest.h>
#include <zelk/system.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/last_error.h"

namespace Zelk {
namespace {

TEST(LastError, CodeIsPerThreadAndZeroEmptiesTheSharedMessage) {
  ReportFailure(7, spdlog::level::warn, "Test", "board failed");
  EXPECT_EQ(GetLastError(), 7);
  EXPECT_STREQ(GetLastErrorMessage(), "board failed");
  std::thread([] {
    EXPECT_EQ(GetLastError(), 0);
    EXPECT_STREQ(GetLastErrorMessage(), "board failed");
    SetLastError(0);
  }).join();
  EXPECT_EQ(GetLastError(), 7);
  EXPECT_STREQ(GetLastErrorMessage(), "");
  SetLastError(0);
}

// The pointer is taken before the writers start. They replace the message 800 times, so the old 13
// characters must be neither freed nor overwritten.
TEST(LastError, MessagePointerStaysReadableWhileOtherThreadsFail) {
  ReportFailure(500, spdlog::level::warn, "Test", "first message");
  const char* mine = GetLastErrorMessage();
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < 200; ++i) {
        SetLastErrorMessage(std::string(static_cast<std::size_t>(50 + i + t), 'x'));
        SetLastError(0);
      }
    });
  }
  for (int i = 0; i < 200; ++i) EXPECT_EQ(std::strlen(mine), 13u);
  for (auto& w : writers) w.join();
  EXPECT_STREQ(mine, "first message");
}

}  // namespace
}  // namespace Zelk
