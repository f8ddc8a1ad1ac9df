/*
 * Tests the network port in two tiers: plain tests that need no peer, and fixture tests that ask
 * for a network namespace and then face either the board simulator, a hand-made listener or nobody
 * at all. Each one builds a port from a PortInfo, usually opens it, and compares the return codes,
 * log text and bytes that reached the peer. Where a framed request is needed, Protocol drives the
 * port through a borrowed raw pointer, so the port has to outlive it.
 */
#include "board/transport/zynq/socket_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include "board/transport/zynq/protocol.h"
#include "support/board_sim_fixture.h"
#include "support/log_capture.h"

namespace Zelk {
namespace {

using ZYNQPort::SocketPort;
using ZYNQPort::SocketPortCreate;

TEST(SocketPortCreate, OnlyNetworkPorts) {
  LogCapture log;
  ZYNQPort::PortInfo usb;
  usb.type = ZYNQPort::PortType_Usb;
  EXPECT_EQ(SocketPortCreate(usb), nullptr);
  EXPECT_TRUE(log.Mentions("info.type != PortType_GigE"));
  std::unique_ptr<SocketPort> port(SocketPortCreate(SimBoardPortInfo()));
  ASSERT_NE(port, nullptr);
  EXPECT_FALSE(port->IsOpen());
  EXPECT_EQ(port->sock.Get(), -1);
  EXPECT_EQ(FixedText(port->info.name), kSimBoardIp);
}

// None of these calls needs an earlier Open: transfers answer 1, while Close answers 0, so closing
// a port that never opened counts as success.
TEST(SocketPort, ClosedPortRefusesTransfers) {
  std::unique_ptr<SocketPort> port(SocketPortCreate(SimBoardPortInfo()));
  std::uint8_t byte = 0;
  EXPECT_EQ(port->Read(&byte, 1), 1);
  EXPECT_EQ(port->Write(&byte, 1), 1);
  EXPECT_EQ(port->Close(), 0);
  EXPECT_EQ(port->Ioctl(5, nullptr), 6);
}

TEST(SocketPort, BadAddressTextDoesNotConnect) {
  ZYNQPort::PortInfo info = SimBoardPortInfo();
  // The last part, 300, is above 255, so this is no IPv4 address. The port is still created from
  // it; the text is refused only by Open, with the same code and message as a failed connection.
  CopyFixedText(info.name, "192.0.2.300");
  std::unique_ptr<SocketPort> port(SocketPortCreate(info));
  LogCapture log;
  EXPECT_EQ(port->Open(), 1);
  EXPECT_TRUE(log.Mentions("Cannot Connect the device!"));
  EXPECT_EQ(port->sock.Get(), -1);
}

class SocketPortSimTest : public BoardSimTest {
 protected:
  void SetUp() override { ZELK_REQUIRE_NETNS(); }
};

TEST_F(SocketPortSimTest, NoBoardListeningFailsToConnect) {
  Sim::DeviceSideLock lock;
  std::unique_ptr<SocketPort> port(SocketPortCreate(SimBoardPortInfo()));
  LogCapture log;
  EXPECT_EQ(port->Open(), 1);
  EXPECT_FALSE(port->IsOpen());
  EXPECT_TRUE(log.Mentions("Cannot Connect the device!"));
  std::uint8_t byte = 0;
  EXPECT_EQ(port->Read(&byte, 1), 1);
}

TEST_F(SocketPortSimTest, DroppedConnectionReadsAsTimeOut) {
  StartSim({"drop=1"});
  std::unique_ptr<SocketPort> port(SocketPortCreate(SimBoardPortInfo()));
  ASSERT_EQ(port->Open(), 0);
  ASSERT_TRUE(port->IsOpen());
  std::uint8_t byte = 0;
  // Zero bytes are already complete, so this returns 0 although the board has sent nothing.
  EXPECT_EQ(port->Read(&byte, 0), 0);
  Protocol protocol;
  protocol.port = port.get();
  ProtocolMessage request;
  request.json = {{"str_Type", "Type_Temperature"}};
  ASSERT_EQ(protocol.Send(request), 0);
  LogCapture log;
  // recvfrom returning 0 means the peer ended the stream. The port reports that with 8, its
  // time-out result, and the log line shows the 0.
  EXPECT_EQ(port->Read(&byte, 1), 8);
  EXPECT_TRUE(log.Mentions("recvfrom Timeout! ret:0"));
  EXPECT_EQ(port->Close(), 0);
  EXPECT_FALSE(port->IsOpen());
}

TEST_F(SocketPortSimTest, WriteOnADroppedConnectionReconnectsAndResends) {
  StartSim({"drop_first=1"});
  std::unique_ptr<SocketPort> port(SocketPortCreate(SimBoardPortInfo()));
  ASSERT_EQ(port->Open(), 0);
  Protocol protocol;
  protocol.port = port.get();
  ProtocolMessage request;
  ProtocolMessage reply;
  request.json = {{"str_Type", "Type_Temperature"}};
  EXPECT_EQ(protocol.SendAndReceive(request, reply), 0);
  EXPECT_EQ(reply.json["float_Temperature_Soc"], 55.25);
  // The simulator is stopped before its events are read, so the counts below are final.
  port->Close();
  sim.Stop();
  EXPECT_EQ(sim.EventsOf("connect").size(), 2u);
  // Every request the board heard is the same frame, tag included.
  const auto requests = sim.EventsOf("request");
  ASSERT_GE(requests.size(), 2u);
  for (const std::string& event : requests) {
    // The test never sets int_rand; the exchange writes the tag into request.json, which is why it
    // can be read back here.
    EXPECT_NE(event.find("\"int_rand\": " + request.json["int_rand"].dump()), std::string::npos) << event;
  }
}

// A receiver that takes nothing for a while makes the kernel accept only part of a large frame
// within the send time-out; the port must finish the frame rather than report the part as done.
TEST_F(SocketPortSimTest, SlowReceiverStillGetsTheWholeFrame) {
  Sim::DeviceSideLock lock;
  const int server = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  int on = 1, small = 4096;
  setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  // Set before listen, because accepted sockets inherit the buffer size from the listening one.
  setsockopt(server, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(ZYNQPort::kBoardDataPort);
  inet_pton(AF_INET, kSimBoardIp, &address.sin_addr);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(server, 1), 0);

  std::vector<std::uint8_t> frame(131070);
  // The pattern repeats only every 256 bytes, so lost, doubled or swapped pieces show up in the
  // size or the comparison.
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<std::uint8_t> received;
  std::thread board([&] {
    const int conn = accept(server, nullptr, nullptr);
    if (conn < 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    // If the sender stalls without closing, recv fails after three seconds and the loop ends, so
    // the join below is not held up by it.
    timeval timeout{3, 0};
    setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    std::uint8_t buffer[65536];
    while (received.size() < frame.size()) {
      const ssize_t n = recv(conn, buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      received.insert(received.end(), buffer, buffer + n);
    }
    close(conn);
  });
  std::unique_ptr<SocketPort> port(SocketPortCreate(SimBoardPortInfo()));
  int small_send = 4096;
  ASSERT_EQ(port->Open(), 0);
  setsockopt(port->sock.Get(), SOL_SOCKET, SO_SNDBUF, &small_send, sizeof(small_send));
  const int result = port->Write(frame.data(), static_cast<std::uint32_t>(frame.size()));
  // The thread fills received without a lock; joining first is what makes the reads below valid.
  board.join();
  close(server);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(received.size(), frame.size());
  EXPECT_TRUE(received == frame);
}

}  // namespace
}  // namespace Zelk
