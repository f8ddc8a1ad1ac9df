/*
 * Checks host address listing, the board scan and the address change over UDP, against a simulated
 * board in the test namespace. SetUp skips the test outside that namespace and takes the
 * device-side lock; a test then calls StartBoard with the knobs it needs, or starts no board.
 * SocketPort_Scan fills the records that SocketPort_NetworkConfig takes, so an address change
 * normally follows a scan.
 */
#include "board/transport/pelto/network_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board/transport/pelto/socket_port.h"
#include "support/log_capture.h"
#include "support/older_board_sim_helpers.h"
#include "support/udp_flood.h"

namespace Zelk::Pelto {
namespace {

// A simulated board answering the UDP record on the device side of the test namespace.
class UdpBoardTest : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (!Testing::InTestNamespace()) GTEST_SKIP() << "broadcasts; run inside scripts/netns-run.sh";
    lock_ = std::make_unique<Sim::DeviceSideLock>();
    ASSERT_TRUE(lock_->Held());
  }
  void StartBoard(std::vector<std::string> knobs) {
    knobs.insert(knobs.end(), {"--udp-device", "zk1"});
    sim_ = std::make_unique<Sim::OlderBoardProcess>(Testing::OlderBoardScript(), knobs);
    ASSERT_TRUE(sim_->Ready());
  }
  // Declared before sim_ so that it is released after the simulator is gone.
  std::unique_ptr<Sim::DeviceSideLock> lock_;
  std::unique_ptr<Sim::OlderBoardProcess> sim_;
};

TEST_F(UdpBoardTest, HostAddressesLeaveOutLoopback) {
  AdapterInfo adapters[8];
  int count = 0;
  ASSERT_EQ(GetNetworkInterfaceInfo(adapters, 8, &count), 0);
  std::vector<std::string> ips;
  for (int i = 0; i < count; ++i) {
    ips.push_back(adapters[i].ip);
    EXPECT_STREQ(adapters[i].netmask, "255.255.255.0");
  }
  // The listing follows the system's order, which the test does not fix.
  std::sort(ips.begin(), ips.end());
  EXPECT_EQ(ips, (std::vector<std::string>{"192.0.2.1", "192.0.2.2"}));
  // Two addresses exist but there is room for one: the list is cut and the call still succeeds.
  EXPECT_EQ(GetNetworkInterfaceInfo(adapters, 1, &count), 0);
  EXPECT_EQ(count, 1);
}

// Datagrams that are no record, arriving more often than the scan's time-out, would keep the scan
// reading for as long as they come: it reads each socket for at most twice its time-out.
TEST_F(UdpBoardTest, ForeignDatagramsCannotHoldTheScan) {
  const Zelk::Testing::UdpFlood flood(1237, "not a record", std::chrono::milliseconds(1), 10000);
  SocketScanInfo boards[4];
  int count = 0;
  EXPECT_EQ(SocketPort_Scan(boards, 4, &count), SOCKETPORT_ERROR_TIMEOUT);
  EXPECT_EQ(count, 0);
  // The flood is still running, so the scan ended by its own limit and not for lack of datagrams.
  EXPECT_FALSE(flood.Done());
}

TEST_F(UdpBoardTest, ScanListsTheBoardOnce) {
  StartBoard({"--mac", "02:00:5e:00:02:0a", "--udp-twice"});
  SocketScanInfo boards[8];
  int count = 0;
  LogCapture log;
  ASSERT_EQ(SocketPort_Scan(boards, 8, &count), 0);
  ASSERT_EQ(count, 1);  // every answer came twice
  EXPECT_TRUE(log.Has("info|Scan:duplicate device! "));
  EXPECT_TRUE(log.Has("info|Scan:find peltobrix : 192.0.2.2 02-00-5E-00-02-0A in interface "));
  const SocketScanInfo& board = boards[0];
  EXPECT_STREQ(board.ip, "192.0.2.2");
  EXPECT_STREQ(board.netmask, "255.255.255.0");
  EXPECT_STREQ(board.gateway, "192.0.2.1");
  EXPECT_EQ(board.method, 1u);
  const uint8_t mac[6] = {0x02, 0x00, 0x5E, 0x00, 0x02, 0x0A};
  EXPECT_EQ(std::memcmp(board.mac, mac, 6), 0);
  EXPECT_TRUE(board.reachable);
  // The first host address in the system's order heard it first.
  AdapterInfo adapters[8];
  int adapter_count = 0;
  ASSERT_EQ(GetNetworkInterfaceInfo(adapters, 8, &adapter_count), 0);
  EXPECT_STREQ(board.adapter.ip, adapters[0].ip);
  EXPECT_STREQ(board.adapter.netmask, "255.255.255.0");
}

struct UdpFault {
  const char* knob;
  const char* message;
};

// UdpBoardTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class UdpFaultTest : public UdpBoardTest, public testing::WithParamInterface<UdpFault> {};

TEST_P(UdpFaultTest, BadAnswersAreSkipped) {
  StartBoard({"--udp-fault", GetParam().knob});
  SocketScanInfo boards[8];
  // Starts above zero to show that the scan resets it even when it finds nothing.
  int count = 5;
  LogCapture log;
  EXPECT_EQ(SocketPort_Scan(boards, 8, &count), -4);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(log.Has(GetParam().message)) << log.Text();
}

void PrintTo(const UdpFault& fault, std::ostream* out) { *out << fault.knob; }

INSTANTIATE_TEST_SUITE_P(
    OlderBoard, UdpFaultTest,
    testing::Values(UdpFault{"silence", "info|NetworkConfig_RecvRespond:recvfrom Timeout!"},
                    UdpFault{"result0", "error|Scan:cfg.result = IPConfigResult_ERROR!"},
                    UdpFault{"bad-crc", "error|NetworkConfig_RecvRespond:CheckCRC Error!"},
                    UdpFault{"short", "error|NetworkConfig_RecvRespond:strLen != sizeof(recvCfg)!"},
                    UdpFault{"long", "error|NetworkConfig_RecvRespond:strLen != sizeof(recvCfg)!"}),
    [](const testing::TestParamInfo<UdpFault>& info) {
      // Hyphens are not allowed in GoogleTest names: bad-crc becomes bad_crc.
      std::string name = info.param.knob;
      for (char& c : name) c = c == '-' ? '_' : c;
      return name;
    });

TEST_F(UdpBoardTest, SetAddressOfAReachableBoard) {
  StartBoard({});
  SocketScanInfo boards[8];
  int count = 0;
  ASSERT_EQ(SocketPort_Scan(boards, 8, &count), 0);
  ASSERT_EQ(count, 1);
  // Starts at 0, so the 1 checked below has to come from the call.
  uint8_t result = 0;
  ASSERT_EQ(SocketPort_NetworkConfig(1, "192.0.2.77", "255.255.255.0", "192.0.2.1", &result, boards[0]), 0);
  EXPECT_EQ(result, 1);
  // A second scan shows that the board now answers with the new address.
  ASSERT_EQ(SocketPort_Scan(boards, 8, &count), 0);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(boards[0].ip, "192.0.2.77");
}

TEST_F(UdpBoardTest, UnreachableBoardAnswersThroughTheSharedListener) {
  StartBoard({"--netmask", "255.255.0.0", "--udp-reply", "broadcast"});
  SocketScanInfo boards[8];
  int count = 0;
  ASSERT_EQ(SocketPort_Scan(boards, 8, &count), 0);
  ASSERT_EQ(count, 1);
  EXPECT_FALSE(boards[0].reachable);
  uint8_t result = 0;
  ASSERT_EQ(SocketPort_NetworkConfig(1, "192.0.2.78", "255.255.255.0", "192.0.2.1", &result, boards[0]), 0);
  EXPECT_EQ(result, 1);
}

TEST_F(UdpBoardTest, SetAddressWithoutAnswerFails) {
  StartBoard({"--udp-fault", "silence"});
  // Filled by hand because a silent board never appears in a scan.
  SocketScanInfo board{};
  std::strcpy(board.ip, "192.0.2.2");
  std::strcpy(board.adapter.ip, "192.0.2.1");
  board.reachable = true;
  // 9 is a marker: without an answer the caller's value stays untouched.
  uint8_t result = 9;
  EXPECT_EQ(SocketPort_NetworkConfig(1, "192.0.2.79", "255.255.255.0", "192.0.2.1", &result, board), -1);
  EXPECT_EQ(result, 9);
}

}  // namespace
}  // namespace Zelk::Pelto
