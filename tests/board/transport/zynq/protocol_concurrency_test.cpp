/*
 * Runs two protocols on two threads, each with its own scripted port, to show that the tag state
 * they share in the process does not make exchanges fail. A failed exchange only raises a counter,
 * and the counters are judged once both threads have ended.
 */
#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "board/transport/zynq/phe_frame.h"
#include "board/transport/zynq/protocol.h"
#include "support/scripted_port.h"

namespace Zelk {
namespace {

// A board that answers every request with a matching reply.
ScriptedPort::Bytes MatchingReply(const nlohmann::json& request, int) {
  // The tag and type are copied from the request, since a reply with another tag would be skipped.
  const nlohmann::json reply = {
      {"int_Result", 0}, {"int_rand", request["int_rand"]}, {"str_Type", request["str_Type"]}};
  ScriptedPort::Bytes frame(kPheMaxFrameSize);
  std::size_t size = 0;
  EXPECT_EQ(EncodePheFrame(reply.dump(), nullptr, 0, 0, frame.data(), frame.size(), &size), 0);
  frame.resize(size);
  return frame;
}

// Every board's exchanges draw their tags against the one previous tag of the process.
TEST(ProtocolConcurrency, BoardsExchangeOnTwoThreadsAtOnce) {
  std::array<ScriptedPort, 2> ports;
  std::array<int, 2> failures = {0, 0};
  std::array<std::thread, 2> threads;
  for (int b = 0; b < 2; ++b) {
    ports[b].script = MatchingReply;
    // b is captured by value because the loop changes it while the thread runs; the arrays are
    // captured by reference and outlive the threads, which are joined below.
    threads[b] = std::thread([&, b] {
      Protocol protocol;
      protocol.port = &ports[b];
      for (int i = 0; i < 200; ++i) {
        ProtocolMessage request;
        ProtocolMessage reply;
        request.json = {{"str_Type", "Type_Projector"}};
        // Each thread counts in its own slot, so the counters need no lock.
        if (protocol.SendAndReceive(request, reply) != 0) ++failures[b];
      }
      protocol.port = nullptr;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures[0], 0);
  EXPECT_EQ(failures[1], 0);
}

}  // namespace
}  // namespace Zelk
