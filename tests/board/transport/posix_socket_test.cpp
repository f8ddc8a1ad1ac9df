/*
 * Checks the socket helpers against real descriptors: closing by UniqueFd, the blocking flag and
 * the process-wide SIGPIPE setting.
 */
#include "board/transport/posix_socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <csignal>
#include <utility>

namespace Zelk {
namespace {

// F_GETFD changes nothing and fails for a closed descriptor, which shows whether UniqueFd has
// closed it.
bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(PosixSocket, UniqueFdClosesWhatItHoldsOnce) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  {
    UniqueFd first(pair[0]);
    UniqueFd second(pair[1]);
    UniqueFd moved(std::move(first));
    // The moved-from object gives up its descriptor, so only moved closes pair[0] when the block
    // ends.
    EXPECT_EQ(first.Get(), -1);
    EXPECT_EQ(moved.Get(), pair[0]);
    second.Reset();
    EXPECT_FALSE(IsOpen(pair[1]));
    EXPECT_TRUE(IsOpen(pair[0]));
  }
  EXPECT_FALSE(IsOpen(pair[0]));
}

TEST(PosixSocket, SetBlockingSwitchesTheFlag) {
  const UniqueFd sock(socket(AF_INET, SOCK_DGRAM, 0));
  ASSERT_GE(sock.Get(), 0);
  ASSERT_TRUE(SetBlocking(sock.Get(), false));
  EXPECT_NE(fcntl(sock.Get(), F_GETFL) & O_NONBLOCK, 0);
  ASSERT_TRUE(SetBlocking(sock.Get(), true));
  EXPECT_EQ(fcntl(sock.Get(), F_GETFL) & O_NONBLOCK, 0);
  // An invalid descriptor must be reported as a failure.
  EXPECT_FALSE(SetBlocking(-1, true));
}

TEST(PosixSocket, SigpipeIsIgnoredAfterTheFirstUse) {
  IgnoreSigpipeOnce();
  IgnoreSigpipeOnce();
  struct sigaction current {};
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, SIG_IGN);
}

}  // namespace
}  // namespace Zelk
