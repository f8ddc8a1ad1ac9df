/*
 * Checks the texts and files the library shows to people: error texts, the version string, device
 * type names and the log file. The first tests compare returned strings directly. The logger test
 * goes the whole way instead: it sets a logger name, writes a record through the macro, works out
 * the path with LogFilePath and reads the file back. Logger name and last error are state that
 * outlives a test, so both are restored after use.
 */
#include "foundation/log.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>
#include <zelk/system.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/error_codes.h"
#include "foundation/last_error.h"

namespace Zelk {
namespace {

// Codes without an entry, such as 11 between known ones or -1 below them, share the fallback "Zelk
// error!". Each code is looked up directly and again through the last error, which must agree.
TEST(ErrorCodeText, TableEntriesAndFallback) {
  const std::vector<std::pair<int, const char*>> cases = {{0, "OK!"},
                                                          {7, "BRIX device init failed!"},
                                                          {10, "BRIX not standby!"},
                                                          {105, "Solo already open!"},
                                                          {215, "Camera timeout!"},
                                                          {251, "Projector not open!"},
                                                          {357, "Duet two camera unequal pixel size!"},
                                                          {413, "Zelk exception!"},
                                                          {414, "Custom transformation invalid"},
                                                          {417, "nullptr!"},
                                                          {500, "General error!"},
                                                          {11, "Zelk error!"},
                                                          {409, "Zelk error!"},
                                                          {501, "Zelk error!"},
                                                          {1000, "Zelk error!"},
                                                          {-1, "Zelk error!"}};
  for (const auto& [code, text] : cases) {
    EXPECT_STREQ(ErrorCodeText(code), text) << code;
    SetLastError(code);
    EXPECT_STREQ(GetLastErrorText(), text) << code;
  }
  SetLastError(0);
}

TEST(Version, SamePointerAndOneUnderscore) {
  const char* a = GetVersion();
  const char* b = GetVersion();
  EXPECT_EQ(a, b);
  const std::string text = a;
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text[0], 'v');
  EXPECT_EQ(std::count(text.begin(), text.end(), '_'), 1);
  // The underscore may neither follow the v directly nor end the text: "v1_a" has it at index 2
  // and passes, "v_a" at index 1 fails.
  EXPECT_GT(text.find('_'), 1u);
  EXPECT_LT(text.find('_'), text.size() - 1);
}

TEST(SystemListDeviceType, Names) {
  EXPECT_STREQ(SystemListDeviceType::ToString(SystemListDeviceType::None), "SystemListDeviceType::None");
  EXPECT_STREQ(SystemListDeviceType::ToString(SystemListDeviceType::USB), "SystemListDeviceType::USB");
  EXPECT_STREQ(SystemListDeviceType::ToString(SystemListDeviceType::GigE), "SystemListDeviceType::GigE");
  EXPECT_STREQ(SystemListDeviceType::ToString(SystemListDeviceType::All), "SystemListDeviceType::All");
  EXPECT_STREQ(SystemListDeviceType::ToString(static_cast<SystemListDeviceType::Enum>(4)), "Invalid");
  EXPECT_STREQ(SystemListDeviceType::ToString(static_cast<SystemListDeviceType::Enum>(-1)), "Invalid");
}

// Dots and slashes are dropped from the name before it becomes a folder and a file, so "a/b" turns
// into "ab". A name with nothing left, such as "..", becomes "unnamed".
TEST(LogFilePath, DefaultAndNamedFoldersNeverLeaveHome) {
  EXPECT_EQ(LogFilePath("SDK", "ann"), "/home/ann/.quillon/Zelk/SDK.log");
  EXPECT_EQ(LogFilePath("Cell7", "ann"), "/home/ann/.Cell7/Cell7.log");
  EXPECT_EQ(LogFilePath("../../etc/passwd", "ann"), "/home/ann/.etcpasswd/etcpasswd.log");
  EXPECT_EQ(LogFilePath("a/b", "ann"), "/home/ann/.ab/ab.log");
  EXPECT_EQ(LogFilePath("..", "ann"), "/home/ann/.unnamed/unnamed.log");
}

// A file that can't be opened yields an empty string, which the caller has to test for.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Logger, FirstRecordIsVersionAndRecordsCarryFunctionName) {
  // The process id makes the name differ from that of another test process running at the same
  // time, so the two don't share a log file.
  const std::string name = "ZelkLogTest" + std::to_string(::getpid());
  const std::string previous = GetLoggerName();
  SystemSetLoggerName(name.c_str());
  SystemSetLoggerName(nullptr);  // ignored
  ZELK_LOG_WARN("value {}", 42);
  const auto logger = GetLogger();
  EXPECT_EQ(logger->name(), name);
  EXPECT_EQ(logger.get(), GetLogger().get());
  // The file lives under the effective user's home; find it through the sink's path rule.
  struct passwd* pw = ::getpwuid(::geteuid());
  ASSERT_NE(pw, nullptr);
  const std::string path = LogFilePath(name, pw->pw_name);
  // Nothing flushes the logger here, so the warning must already have reached the file.
  const std::string text = ReadAll(path);
  SystemSetLoggerName(previous.c_str());
  ASSERT_FALSE(text.empty()) << path;
  const std::string first = text.substr(0, text.find('\n'));
  // The version record is written at debug level, ahead of the warning that caused the logger to
  // be made.
  EXPECT_NE(first.find("][" + name + "][D][tid "), std::string::npos) << first;
  EXPECT_NE(first.find("]:version:"), std::string::npos) << first;
  EXPECT_NE(text.find("[W][tid "), std::string::npos);
  // TEST expands to a class whose method is called TestBody, and that is the function name the
  // macro records.
  EXPECT_NE(text.find("]:TestBody:value 42"), std::string::npos) << text;
  std::remove(path.c_str());
}

}  // namespace
}  // namespace Zelk
