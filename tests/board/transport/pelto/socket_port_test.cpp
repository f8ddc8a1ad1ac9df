/*
 * Runs the socket port calls against TCP listeners on loopback addresses that play the board. The
 * fixture lets the tests run only inside the test namespace, holds a lock for as long as ports may
 * be open, and closes each recorded handle at the end. The tests follow a slot through open, close
 * and reuse, fill the table, and then check what reads and writes report when the board is silent,
 * slow or has dropped the connection.
 */
#include "board/transport/pelto/socket_port.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.h"
#include "support/older_board_sim_helpers.h"

namespace Zelk::Pelto {
namespace {

// A listening socket on a loopback address, port 1235, standing in for a board.
class LoopbackBoard {
 public:
  explicit LoopbackBoard(const std::string& ip, int receive_buffer = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    // Lets the address be bound again while connections from an earlier test are still winding
    // down.
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    // The size is set before listen because accepted sockets inherit it from the listening one. A
    // small buffer makes a writer stall sooner.
    if (receive_buffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(receive_buffer));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(kCommandPort);
    inet_pton(AF_INET, ip.c_str(), &addr.sin_addr);
    // A constructor cannot return a failure, so it is kept for the test to check through
    // Listening.
    listening_ = bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && listen(fd_, 8) == 0;
  }
  ~LoopbackBoard() {
    for (int fd : accepted_) close(fd);
    close(fd_);
  }
  bool Listening() const { return listening_; }
  // The next connection, or -1 after two seconds.
  int Accept() {
    pollfd entry{fd_, POLLIN, 0};
    if (poll(&entry, 1, 2000) <= 0) return -1;
    const int fd = accept(fd_, nullptr, nullptr);
    // The board owns accepted connections and closes them in its destructor, so tests must not
    // close them.
    if (fd >= 0) accepted_.push_back(fd);
    return fd;
  }

 private:
  int fd_ = -1;
  bool listening_ = false;
  std::vector<int> accepted_;
};

class SocketPortTest : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running. TearDown still runs, and finds no handles.
    if (!Testing::InTestNamespace()) GTEST_SKIP() << "serves port 1235; run inside scripts/netns-run.sh";
    lock_ = std::make_unique<Sim::DeviceSideLock>();
    ASSERT_TRUE(lock_->Held());
  }
  void TearDown() override {
    std::vector<std::thread> closers;
    for (PortHandle handle : handles_) {
      if (SocketPort_IsOpen(handle)) {
        // Up to 128 ports can be open, and closing them in parallel keeps the time each close
        // takes from adding up. Every thread works on its own copy, as SocketPort_Close takes a
        // pointer to the handle.
        closers.emplace_back([handle] {
          PortHandle copy = handle;
          SocketPort_Close(&copy);
        });
      }
    }
    for (std::thread& closer : closers) closer.join();
  }
  PortHandle Open(const char* ip) {
    const PortHandle handle = SocketPort_Open(ip);
    handles_.push_back(handle);
    return handle;
  }
  // Released only when the fixture is destroyed, which is after TearDown has closed the ports.
  std::unique_ptr<Sim::DeviceSideLock> lock_;
  std::vector<PortHandle> handles_;
};

TEST_F(SocketPortTest, HandsOutSlot128AndAdvancesItsGeneration) {
  LoopbackBoard board("127.0.0.1");
  ASSERT_TRUE(board.Listening());
  LogCapture log;
  PortHandle first = Open("127.0.0.1");
  ASSERT_NE(first, 0u);
  EXPECT_EQ(PortHandleIndex(first), 128u);
  EXPECT_EQ(Open("127.0.0.1"), 0u);  // the same board is already open
  EXPECT_TRUE(log.Has("info|SocketPort_Open:Open SocketPort:127.0.0.1"));
  EXPECT_TRUE(log.Has("error|SocketPort_Open:127.0.0.1 is opened"));
  EXPECT_TRUE(SocketPort_IsOpen(first));

  // The value is kept apart because SocketPort_Close gets a pointer to first and may change it.
  // The checks below need the stale handle.
  const PortHandle old = first;
  EXPECT_EQ(SocketPort_Close(&first), 0);
  EXPECT_FALSE(SocketPort_IsOpen(old));
  EXPECT_FALSE(SocketPort_IsValid(old));
  uint8_t byte = 0;
  int count = 0;
  EXPECT_EQ(SocketPort_Read(old, &byte, 1, &count), SOCKETPORT_ERROR_INVALID);
  EXPECT_EQ(SocketPort_Write(old, &byte, 1, &count), SOCKETPORT_ERROR_INVALID);
  EXPECT_EQ(SocketPort_Flush(old), SOCKETPORT_ERROR_INVALID);
  EXPECT_FALSE(SocketPort_Drain(old));
  PortHandle copy = old;
  EXPECT_EQ(SocketPort_Close(&copy), SOCKETPORT_ERROR_INVALID);

  const PortHandle again = Open("127.0.0.1");
  EXPECT_EQ(PortHandleIndex(again), 128u);
  // The same slot comes back one generation later, which is why the old handle does not reach the
  // new connection.
  EXPECT_EQ(PortHandleGeneration(again), PortHandleGeneration(old) + 1);
  EXPECT_TRUE(SocketPort_Drain(again));
  EXPECT_EQ(SocketPort_Flush(again), 0);
}

TEST_F(SocketPortTest, RefusesBadNamesAndReleasesTheSlotOfAFailedConnection) {
  EXPECT_EQ(Open(nullptr), 0u);
  EXPECT_EQ(Open(""), 0u);
  EXPECT_EQ(Open("127.000.000.0001x"), 0u);  // 17 characters
  LogCapture log;
  EXPECT_EQ(Open("127.0.0.77"), 0u);  // nobody listens
  EXPECT_TRUE(log.Has("error|Open:Cannot Connect the device!"));
  LoopbackBoard board("127.0.0.1");
  // Getting slot 128 shows that none of the refused or failed opens above still holds a slot.
  EXPECT_EQ(PortHandleIndex(Open("127.0.0.1")), 128u);
}

TEST_F(SocketPortTest, The129thBoardFindsNoSlot) {
  std::vector<std::unique_ptr<LoopbackBoard>> boards;
  // One listener more than there are slots, so the last open would connect if it got a slot. Its
  // failure must then come from the full table and not from the network.
  for (int i = 1; i <= kSocketPortSlots + 1; ++i) {
    boards.push_back(std::make_unique<LoopbackBoard>("127.0.0." + std::to_string(i)));
    ASSERT_TRUE(boards.back()->Listening()) << i;
  }
  // Nothing accepts these connections. The kernel completes them in each listener's queue, which
  // is enough for the opens to succeed.
  for (int i = 1; i <= kSocketPortSlots; ++i) {
    ASSERT_NE(Open(("127.0.0." + std::to_string(i)).c_str()), 0u) << i;
  }
  LogCapture log;
  EXPECT_EQ(Open("127.0.0.129"), 0u);
  EXPECT_TRUE(log.Has("error|SocketPort_Open:Manager_Allocate Failed"));
}

TEST_F(SocketPortTest, ReadDeliversWhatArrivedOrTimesOut) {
  LoopbackBoard board("127.0.0.1");
  const PortHandle handle = Open("127.0.0.1");
  ASSERT_NE(handle, 0u);
  const int peer = board.Accept();
  ASSERT_GE(peer, 0);
  ASSERT_EQ(send(peer, "\x0E\xFD\x01", 3, 0), 3);
  uint8_t buffer[4123];
  int count = 0;
  // Unlike the serial read, this one does not wait for the buffer to fill: three bytes are a
  // success. Only the next read, with nothing left to deliver, times out.
  EXPECT_EQ(SocketPort_Read(handle, buffer, sizeof(buffer), &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(SocketPort_Read(handle, buffer, sizeof(buffer), &count), SOCKETPORT_ERROR_TIMEOUT);
}

TEST_F(SocketPortTest, WriteToABoardThatReadsNothingReportsThePartialCount) {
  LoopbackBoard board("127.0.0.1", 4096);
  const PortHandle handle = Open("127.0.0.1");
  ASSERT_NE(handle, 0u);
  // 32 MiB, more than the kernel is expected to buffer for a peer that does not read. The write
  // takes some bytes, stalls and must report how many went out.
  const std::vector<uint8_t> data(32 << 20, 0xA5);
  int count = 0;
  EXPECT_EQ(SocketPort_Write(handle, data.data(), static_cast<int>(data.size()), &count), SOCKETPORT_ERROR_PARTIAL);
  EXPECT_GT(count, 0);
  EXPECT_LT(count, static_cast<int>(data.size()));
}

TEST_F(SocketPortTest, WriteContinuesWhenTheBoardReadsLate) {
  LoopbackBoard board("127.0.0.1", 4096);
  const PortHandle handle = Open("127.0.0.1");
  ASSERT_NE(handle, 0u);
  std::vector<uint8_t> data(32 << 20);
  // The product repeats every 256 bytes, and the shift adds one for every 4096. Byte 0 is
  // therefore 0 and byte 4096 is 1, so a lost or repeated block shows up in the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + (i >> 12));
  std::vector<uint8_t> received;
  std::thread reader([&] {
    const int peer = board.Accept();
    if (peer < 0) return;
    // Longer than one send time-out, so the first send stops part-way.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    uint8_t chunk[65536];
    while (received.size() < data.size()) {
      const ssize_t n = recv(peer, chunk, sizeof(chunk), 0);
      // A closed or failed connection ends the loop early, and the comparison at the end then
      // fails.
      if (n <= 0) break;
      received.insert(received.end(), chunk, chunk + n);
    }
  });
  int count = 0;
  EXPECT_EQ(SocketPort_Write(handle, data.data(), static_cast<int>(data.size()), &count), 0);
  // The reader fills received without a lock, so it may be looked at only after the join.
  reader.join();
  EXPECT_EQ(count, static_cast<int>(data.size()));
  EXPECT_TRUE(received == data);
}

TEST_F(SocketPortTest, WriteReconnectsAfterTheBoardDroppedTheConnection) {
  LoopbackBoard board("127.0.0.1");
  const PortHandle handle = Open("127.0.0.1");
  ASSERT_NE(handle, 0u);
  const int first = board.Accept();
  ASSERT_GE(first, 0);
  const linger reset{1, 0};
  setsockopt(first, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
  // Ends the connection in both directions, while the descriptor stays with the board. The pause
  // that follows gives the port's side time to learn of it before the first write.
  shutdown(first, SHUT_RDWR);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const uint8_t frame[8] = {0x0E, 0xFD, 0xAB, 0x68, 0x0A, 0x00, 0x00, 0x00};
  int count = 0;
  LogCapture log;
  // The first send may still be taken by the dying connection; the second cannot be.
  int rc = SocketPort_Write(handle, frame, 8, &count);
  if (rc == 0) rc = SocketPort_Write(handle, frame, 8, &count);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(log.Has("debug|Write:Try Reopen!"));
  EXPECT_TRUE(log.Has("debug|Write:ReOpen OK"));
  // The listener is still up, so the reopened connection waits in its queue. Receiving the frame
  // there shows that the write sent its data again after reconnecting, and did not merely
  // reconnect.
  const int second = board.Accept();
  ASSERT_GE(second, 0);
  uint8_t got[8] = {};
  pollfd entry{second, POLLIN, 0};
  ASSERT_GT(poll(&entry, 1, 2000), 0);
  // MSG_WAITALL waits for all eight bytes, even if they arrive in pieces.
  EXPECT_EQ(recv(second, got, sizeof(got), MSG_WAITALL), 8);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 8), std::vector<uint8_t>(frame, frame + 8));
}

}  // namespace
}  // namespace Zelk::Pelto
