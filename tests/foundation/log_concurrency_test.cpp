#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/log.h"

namespace Zelk {
namespace {

int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Threads that log first under a new logger name at the same moment share one logger and one
// file, which begins with one version record.
TEST(LoggerConcurrency, FirstRecordsOfManyThreadsMakeOneLogger) {
  const std::string name = "ZelkLogRace" + std::to_string(::getpid());
  const std::string previous = GetLoggerName();
  SetLoggerName(name.c_str());
  std::array<spdlog::logger*, 4> loggers = {};
  std::array<std::thread, 4> threads;
  for (int t = 0; t < 4; ++t) {
    threads[t] = std::thread([&loggers, t] {
      loggers[t] = GetLogger().get();
      for (int i = 0; i < 50; ++i) ZELK_LOG_INFO("thread {} record {}", t, i);
    });
  }
  for (std::thread& thread : threads) thread.join();
  GetLogger()->flush();

  // Another name now and then, while the records go on.
  std::thread renamer([&] {
    for (int i = 0; i < 100; ++i) SetLoggerName((i % 2 == 0 ? previous : name).c_str());
  });
  for (int i = 0; i < 100; ++i) ZELK_LOG_DEBUG("while renaming {}", i);
  renamer.join();
  SetLoggerName(previous.c_str());

  for (spdlog::logger* logger : loggers) EXPECT_EQ(logger, loggers[0]);
  struct passwd* pw = ::getpwuid(::geteuid());
  ASSERT_NE(pw, nullptr);
  const std::string path = LogFilePath(name, pw->pw_name);
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  std::remove(path.c_str());
  EXPECT_EQ(CountOf(text.str(), "]:version:"), 1);
  EXPECT_EQ(CountOf(text.str(), ":thread "), 200);
}

}  // namespace
}  // namespace Zelk
