#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "board/transport/board_sim_fixture.h"

namespace Zelk {
namespace {

// The simulator's own codecs hold to the same byte examples as the library's, so that one
// misreading cannot hide in both.
TEST(BoardSimCodecs, HoldToTheGoldenBytes) {
  const std::string command = "/usr/bin/python3 '" + SourceDir() + "/sim/board/codec_selftest.py'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace Zelk
