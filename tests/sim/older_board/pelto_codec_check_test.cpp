#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

// The simulated board's codecs are another implementation; they are pinned to the same
// byte examples as the library's, so that one misreading cannot hide in both.
TEST(SimulatedOlderBoardCodec, MatchesTheByteExamples) {
  const std::string command =
      std::string("/usr/bin/python3 -B ") + ZELK_SOURCE_DIR + "/sim/older_board/pelto_codec_check.py";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
