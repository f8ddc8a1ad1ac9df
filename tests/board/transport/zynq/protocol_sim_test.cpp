/*
 * Sends one temperature request per scenario to the simulated board over a real connection, then
 * checks the returned code and how often the board heard the request. The count separates a result
 * that came at once from one reached after resends. Exchange builds and tears down the port and
 * simulator each time, while the messages stay in the fixture for the tests to inspect.
 */
#include <memory>

#include "board/transport/zynq/port_factory.h"
#include "board/transport/zynq/protocol.h"
#include "support/board_sim_fixture.h"

namespace Zelk {
namespace {

// One request/response exchange with the simulated board over TCP, for every fault knob.
class ProtocolSimTest : public BoardSimTest {
 protected:
  void SetUp() override { ZELK_REQUIRE_NETNS(); }

  int Exchange(const std::vector<std::string>& faults) {
    StartSim(faults);
    // Deleted without Close: the socket goes with the port, without the pause a board needs.
    std::unique_ptr<ZYNQPort::Port> port(PortCreate(SimBoardPortInfo()));
    // -1 sets a failed connection apart from the codes that an exchange is expected to return.
    if (port->Open() != 0) return -1;
    Protocol protocol;
    protocol.port = port.get();
    request.json = {{"str_Type", "Type_Temperature"}};
    const int result = protocol.SendAndReceive(request, reply);
    port.reset();
    sim.Stop();
    return result;
  }

  ProtocolMessage request;
  ProtocolMessage reply;
};

TEST_F(ProtocolSimTest, AnswersATemperatureRequest) {
  ASSERT_EQ(Exchange({}), 0);
  EXPECT_EQ(reply.json["str_Type"], "Type_Temperature");
  // The request had no tag when it was handed over; SendAndReceive writes int_rand into it.
  EXPECT_EQ(reply.json["int_rand"], request.json["int_rand"]);
  EXPECT_EQ(reply.json["float_Temperature_Projector"], 41.5);
  EXPECT_EQ(sim.EventsOf("request").size(), 1u);
}

TEST_F(ProtocolSimTest, FaultKnobsGiveTheirCodes) {
  struct Case {
    std::vector<std::string> faults;
    int result;
    std::size_t requests;  // how many times the board heard the request
  };
  // Only 8, the time-out, leads to a resend, whether the board reports it or nothing usable
  // arrives: result=8 is heard three times, but result=6 and the bad replies with code 3 once. A
  // board that ignores the first request is heard twice and the exchange succeeds.
  const std::vector<Case> cases = {
      {{"delay_ms=300"}, 0, 1},
      {{"stale=3"}, 0, 1},
      {{"stale=2", "stale_result=6"}, 0, 1},
      {{"garbage=50"}, 0, 1},
      {{"partial_magic=1"}, 0, 1},
      {{"garbage=20", "partial_magic=1", "split=7"}, 0, 1},
      {{"no_nul=1"}, 0, 1},
      {{"pad_text=65535"}, 0, 1},
      {{"reply_type=Type_Projector"}, 3, 1},
      {{"result=6"}, 6, 1},
      {{"drop_keys=int_Result"}, 3, 1},
      {{"drop_keys=str_Type"}, 3, 1},
      {{"ignore_first=1"}, 0, 2},
      {{"result=8"}, 8, 3},
      {{"oversize=1"}, 8, 3},
      {{"drop=1"}, 8, 2},
      {{"silence=1"}, 8, 3},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& fault : c.faults) name += fault + " ";
    EXPECT_EQ(Exchange(c.faults), c.result) << name;
    // The events can still be read although Exchange has stopped the simulator.
    EXPECT_EQ(sim.EventsOf("request").size(), c.requests) << name;
  }
}

}  // namespace
}  // namespace Zelk
