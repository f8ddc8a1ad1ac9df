#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

namespace Zelk::Sim {
namespace {

// The simulator's own codecs hold to the same byte examples as the library's, so that one
// misreading cannot hide in both.
TEST(BoardSimCodecs, HoldToTheGoldenBytes) {
  const std::string command = "/usr/bin/python3 '" + std::string(ZELK_SOURCE_DIR) + "/sim/board/codec_selftest.py'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace Zelk::Sim
