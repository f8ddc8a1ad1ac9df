/*
 * Runs discovery and address setting over real UDP sockets against the simulated board inside a
 * network namespace. Each scenario starts the simulator with a set of faults, makes one call and
 * compares the listed status or the returned code. The simulator is a member shared by the helpers
 * and the tests, so a test that goes through several scenarios has to stop it between rounds. What
 * the board heard is read back from the simulator's events.
 */
#include "board/transport/zynq/network_config.h"

#include <algorithm>
#include <memory>

#include "board/transport/brix_network_config.h"
#include "board/transport/zynq/port_factory.h"
#include "board/transport/zynq/socket_port.h"
#include "support/board_sim_fixture.h"
#include "support/log_capture.h"
#include "support/udp_flood.h"

namespace Zelk {
namespace {

using ZYNQPort::PortInfo;

class DiscoverySimTest : public BoardSimTest {
 protected:
  void SetUp() override { ZELK_REQUIRE_NETNS(); }
  // Starts the simulator with the given faults and returns what one listing finds. It doesn't stop
  // the simulator, so the caller can still read its events.
  std::vector<PortInfo> List(const std::vector<std::string>& faults) {
    StartSim(faults);
    std::vector<PortInfo> ports(3);  // the listing empties what it is given
    ListSocketPort(ports);
    return ports;
  }
};

TEST_F(DiscoverySimTest, InterfacesOfTheNamespace) {
  std::vector<NetworkInterfaceInfo> interfaces;
  interfaces.push_back({"kept", "10.9.8.7", "255.0.0.0", ""});
  // Interfaces are appended and the result counts the whole list: the entry put in beforehand plus
  // two found ones make 3.
  ASSERT_EQ(GetNetworkInterfaceInfo(interfaces), 3);
  EXPECT_EQ(interfaces[0].name, "kept");
  std::vector<std::string> seen;
  for (std::size_t i = 1; i < interfaces.size(); ++i) {
    seen.push_back(interfaces[i].name + " " + interfaces[i].ip + " " + interfaces[i].netmask + " " + interfaces[i].mac);
  }
  // Sorted so that the test doesn't depend on the order in which the system reports its
  // interfaces. Each expected text ends in a space because the MAC after it is empty.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"zk0 192.0.2.1 255.255.255.0 ", "zk1 192.0.2.2 255.255.255.0 "}));
}

// Datagrams that are no reply, arriving more often than a socket's time-out, would keep the
// listing reading for as long as they come: it reads each socket for at most twice its time-out.
TEST_F(DiscoverySimTest, ForeignDatagramsCannotHoldTheListing) {
  const Testing::UdpFlood flood(1239, "not a reply", std::chrono::milliseconds(300), 60);
  std::vector<PortInfo> ports;
  ListSocketPort(ports);
  // The flood must still be going on when the listing returns. A listing that waited for the
  // datagrams to stop would come back only after the flood was done.
  EXPECT_FALSE(flood.Done());
}

TEST_F(DiscoverySimTest, FindsTheBoardOnItsInterface) {
  const auto ports = List({});
  ASSERT_EQ(ports.size(), 1u);
  const PortInfo& port = ports[0];
  EXPECT_EQ(FixedText(port.name), kSimBoardIp);
  EXPECT_EQ(port.type, 2);
  EXPECT_EQ(port.status, 1);
  EXPECT_EQ(FixedText(port.serial_num), "ZB0001");
  EXPECT_EQ(FixedText(port.product_id), "ZelkSolo");
  EXPECT_EQ(FixedText(port.dna), "0x00c0ffee");
  EXPECT_EQ(port.gige.mac, "02:00:00:00:00:02");
  EXPECT_EQ(port.gige.interface_ip, kHostIp);
  EXPECT_EQ(port.gige.interface_name, "zk0");
  EXPECT_EQ(port.gige.interface_netmask, "255.255.255.0");
  // The board heard one request per host interface, with an empty host MAC.
  const auto heard = sim.EventsOf("udp");
  ASSERT_EQ(heard.size(), 2u);
  // The events show a space after each colon, which the request text itself doesn't have, so these
  // searches match the simulator's rendering and not the bytes that were sent.
  EXPECT_NE(heard[0].find(R"("IPConfig_CMD": "Type_Discovery")"), std::string::npos);
  EXPECT_NE(heard[0].find(R"("str_pc_mac": "")"), std::string::npos);
}

TEST_F(DiscoverySimTest, StatusRulesAndDroppedReplies) {
  struct Case {
    std::vector<std::string> faults;
    std::vector<int> statuses;
  };
  // Statuses are compared in list order. Two boards on one address both end with 4, so the second
  // arrival also marks the entry already listed; when the twin's netmask differs too, it gets 3
  // while the first keeps 4. An empty list of statuses means that no board may be listed at all.
  const std::vector<Case> cases = {
      {{"two_boards=1"}, {4, 4}},
      {{"two_boards=1", "twin_netmask=255.255.0.0"}, {4, 3}},
      {{"netmask=255.255.0.0"}, {3}},
      {{"answer_own=1"}, {4}},  // one board heard through both host interfaces
      {{"status=2"}, {2}},
      {{"udp_no_nul=1", "udp_garbage=1"}, {1}},
      {{"broadcast_reply=1"}, {1}},
      {{"claim_ip=192.0.2.77"}, {}},  // a reply claiming an address it did not come from
      {{"udp_silence=1"}, {}},
  };
  for (const Case& c : cases) {
    const auto ports = List(c.faults);
    std::vector<int> statuses;
    for (const PortInfo& port : ports) statuses.push_back(port.status);
    // Each case names at least one fault, which makes index 0 valid here.
    EXPECT_EQ(statuses, c.statuses) << c.faults[0];
    // List starts the simulator again in the next round, with other faults.
    sim.Stop();
  }
}

TEST_F(DiscoverySimTest, ListPortJoinsNetworkPorts) {
  StartSim();
  std::vector<PortInfo> ports(2);
  // Type 2 is what discovery gives the board. The two entries put in beforehand are gone
  // afterwards, and the return value equals the number listed.
  EXPECT_EQ(ListPort(ports, 2), 1);
  EXPECT_EQ(ports.size(), 1u);
  // The board from the call before is still in the list at this point, so an empty result shows
  // that the list is cleared even when nothing is found.
  EXPECT_EQ(ListPort(ports, 0), 0);
  EXPECT_TRUE(ports.empty());
}

class SetIpSimTest : public BoardSimTest {
 protected:
  void SetUp() override { ZELK_REQUIRE_NETNS(); }
  // Sends one address change through the port's Ioctl and returns its code. The port is never
  // opened: the request goes by UDP, not over the port's connection. The status matters because it
  // decides which replies can be heard, as the broadcast cases below show.
  int SetIp(const std::vector<std::string>& faults, int port_status = 1) {
    StartSim(faults);
    std::unique_ptr<ZYNQPort::Port> port(PortCreate(SimBoardPortInfo(port_status)));
    BrixNetworkConfig config{1, "192.0.2.2", "255.255.255.0", "192.0.2.2"};
    const int result = port->Ioctl(ZYNQPort::kIoctlSetIp, &config);
    // Stopped here so that the next call can start the simulator with other faults.
    sim.Stop();
    return result;
  }
};

TEST_F(SetIpSimTest, Results) {
  struct Case {
    std::vector<std::string> faults;
    int port_status;
    int result;
  };
  // Silence ends in 8 for either status. A broadcast reply separates them: with status 3 it is
  // heard and gives 0, while with status 1 the same reply is missed and the call times out with 8.
  const std::vector<Case> cases = {
      {{}, 1, 0},
      {{"setip_result=Permission denied"}, 1, 14},
      {{"setip_result=IP Invalid"}, 1, 3},
      {{"setip_result=Busy"}, 1, 1},
      {{"setip_result=none"}, 1, 1},
      {{"udp_silence=1"}, 1, 8},
      {{"udp_silence=1"}, 3, 8},
      // A board outside the host's subnet answers by broadcast, heard only by the listener.
      {{"broadcast_reply=1"}, 3, 0},
      {{"broadcast_reply=1"}, 1, 8},
  };
  for (const Case& c : cases) {
    // The first case has no faults, so its message must not touch faults[0].
    EXPECT_EQ(SetIp(c.faults, c.port_status), c.result)
        << (c.faults.empty() ? "" : c.faults[0]) << " " << c.port_status;
  }
}

TEST_F(SetIpSimTest, SendsTheRequestForTheBoardsMac) {
  StartSim();
  BrixNetworkConfig config{1, "192.0.2.2", "255.255.255.0", "192.0.2.2"};
  EXPECT_EQ(SetIpExchange(SimBoardPortInfo(), config), 0);
  sim.Stop();
  const auto heard = sim.EventsOf("udp");
  // One successful exchange is one datagram; a resend would show up as a second event.
  ASSERT_EQ(heard.size(), 1u);
  // The parts are searched for one by one, so their order within the request doesn't matter.
  for (const char* part : {R"("IPConfig_CMD": "Type_SetIp")", R"("str_mac": "02:00:00:00:00:02")", R"("str_method": 1)",
                           R"("str_ip": "192.0.2.2")", R"("str_netmask": "255.255.255.0")"}) {
    EXPECT_NE(heard[0].find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace Zelk
