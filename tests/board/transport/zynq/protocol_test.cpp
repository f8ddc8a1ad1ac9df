/*
 * Drives the protocol against a scripted port in memory, where a script turns each written request
 * into the bytes to be read back. This gives exact control over stale, torn, missing and malformed
 * replies, and shows what was written and how many reads timed out. Replies are assembled by hand
 * here, not with the encoder under test elsewhere, so odd lengths and missing terminators can be
 * made. The tests establish which reply belongs to a request, which results cause a resend and
 * when an exchange gives up.
 */
#include "board/transport/zynq/protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/transport/brix_result.h"
#include "board/transport/zynq/phe_frame.h"
#include "support/log_capture.h"
#include "support/scripted_port.h"

namespace Zelk {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a frame byte by byte with sequence 0 and low byte first in both lengths. The text length
// includes the NUL only if one is written: "{}" gives 3 and a frame of 12 bytes, or 2 and 11 bytes
// without it. The lengths are not checked against 65535.
Bytes Frame(const std::string& text, const Bytes& binary = {}, bool with_nul = true) {
  Bytes frame = {0x50, 0x48, 0x45, 0, 0};
  const std::size_t j = text.size() + (with_nul ? 1 : 0);
  frame.push_back(static_cast<std::uint8_t>(j & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(j >> 8));
  frame.push_back(static_cast<std::uint8_t>(binary.size() & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(binary.size() >> 8));
  frame.insert(frame.end(), text.begin(), text.end());
  if (with_nul) frame.push_back(0);
  frame.insert(frame.end(), binary.begin(), binary.end());
  return frame;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Answers with the request's own tag and type. int_Result is written first on purpose of position:
// its value begins at index 14, and a case below replaces that one character to turn the number
// into text.
std::string Reply(const nlohmann::json& request, const std::string& extra = "", int result = 0) {
  return "{\"int_Result\":" + std::to_string(result) +
         ",\"int_rand\":" + std::to_string(request["int_rand"].get<int>()) +
         ",\"str_Type\":" + request["str_Type"].dump() + extra + "}";
}

// The tag is off by one, while the type is the one Exchange sends by default, so nothing but the
// tag gives the reply away as stale.
std::string StaleReply(const nlohmann::json& request, int result) {
  return "{\"int_Result\":" + std::to_string(result) +
         ",\"int_rand\":" + std::to_string(request["int_rand"].get<int>() + 1) + ",\"str_Type\":\"Type_Projector\"}";
}

class ProtocolTest : public ::testing::Test {
 protected:
  ProtocolTest() { protocol.port = &port; }
  // Replaces the whole request JSON, so no tag from an earlier exchange is left in it.
  int Exchange(const std::string& type = "Type_Projector") {
    request.json = {{"str_Type", type}};
    return protocol.SendAndReceive(request, reply);
  }

  // Declared before the protocol that points to it, and therefore destroyed after it.
  ScriptedPort port;
  Protocol protocol;
  ProtocolMessage request;
  ProtocolMessage reply;
};

// A missing type, a type that isn't text and a request that isn't an object are refused before
// anything reaches the port.
TEST_F(ProtocolTest, RequestWithoutTypeSendsNothing) {
  request.json = nlohmann::json::object();
  EXPECT_EQ(protocol.SendAndReceive(request, reply), BrixResult_BadData);
  request.json = {{"str_Type", 5}};
  EXPECT_EQ(protocol.SendAndReceive(request, reply), BrixResult_BadData);
  request.json = nlohmann::json::array();
  EXPECT_EQ(protocol.SendAndReceive(request, reply), BrixResult_BadData);
  EXPECT_TRUE(port.writes.empty());
}

TEST_F(ProtocolTest, SendFramesTheRequestWithItsTagAndBinary) {
  // The script sees the request as it was written, tag included, which is how the reply can match
  // a tag the test doesn't know in advance.
  port.script = [](const nlohmann::json& r, int) { return Frame(Reply(r), {9, 8, 7}); };
  request.json = {{"str_Type", "Type_Filesystem"}};
  request.data[0] = 0xAB;
  request.data[1] = 0xCD;
  request.len = 2;
  ASSERT_EQ(protocol.SendAndReceive(request, reply), 0);
  ASSERT_EQ(port.writes.size(), 1u);
  // Kept aside because the second exchange overwrites the request.
  const int tag = request.json["int_rand"].get<int>();
  EXPECT_GE(tag, 0);
  EXPECT_EQ(port.writes[0],
            Frame("{\"int_rand\":" + std::to_string(tag) + ",\"str_Type\":\"Type_Filesystem\"}", {0xAB, 0xCD}));
  EXPECT_EQ(reply.len, 3);
  EXPECT_EQ(reply.data[0], 9);
  EXPECT_EQ(reply.json["int_rand"], tag);
  // Consecutive exchanges never reuse the previous tag.
  ASSERT_EQ(Exchange(), 0);
  EXPECT_NE(request.json["int_rand"].get<int>(), tag);
}

TEST_F(ProtocolTest, ReplyOutcomes) {
  struct Case {
    const char* name;
    ScriptedPort::Script script;
    int result;
    // Text that the log must mention; null means that the log isn't checked.
    const char* log;
  };
  // The tag decides first: a reply with another tag is skipped whatever its result, so a stale 8
  // causes no resend and a stale 6 is not reported. Without a tag, a failure is taken as the
  // answer but a success is skipped. A success with the right tag must also carry the right type,
  // or the exchange ends with 3. Unusable JSON and a missing or non-numeric int_Result give 3 as
  // well. In the last case i is the number of the write: the first is answered with 8, the resend
  // with 0.
  const std::vector<Case> cases = {
      {"stale replies are skipped",
       [](const nlohmann::json& r, int) {
         return Concat({Frame(StaleReply(r, 0)), Frame(StaleReply(r, 0)), Frame(Reply(r))});
       },
       0, nullptr},
      {"a stale failure is not this request's result",
       [](const nlohmann::json& r, int) {
         return Concat({Frame(StaleReply(r, 6)), Frame(Reply(r))});
       },
       0, nullptr},
      {"a stale time-out does not resend",
       [](const nlohmann::json& r, int) {
         return Concat({Frame(StaleReply(r, 8)), Frame(Reply(r))});
       },
       0, nullptr},
      {"the board's own failure", [](const nlohmann::json& r, int) { return Frame(Reply(r, "", 6)); }, 6, nullptr},
      {"an untagged failure still counts",
       [](const nlohmann::json&, int) { return Frame(R"({"int_Result":6,"str_Type":"Type_Projector"})"); }, 6, nullptr},
      {"an untagged success is skipped",
       [](const nlohmann::json& r, int) {
         return Concat({Frame(R"({"int_Result":0})"), Frame(Reply(r))});
       },
       0, nullptr},
      {"another type with our tag",
       [](const nlohmann::json& r, int) {
         return Frame("{\"int_Result\":0,\"int_rand\":" + r["int_rand"].dump() + ",\"str_Type\":\"Type_Temperature\"}");
       },
       3, "Receive : {\"int_Result\":0"},
      {"no type with our tag",
       [](const nlohmann::json& r, int) {
         return Frame("{\"int_Result\":0,\"int_rand\":" + r["int_rand"].dump() + "}");
       },
       3, "Receive : "},
      {"no result", [](const nlohmann::json& r, int) { return Frame("{\"int_rand\":" + r["int_rand"].dump() + "}"); },
       3, "int_Result not found! json_buf : {\"int_rand\""},
      {"result of another kind",
       [](const nlohmann::json& r, int) { return Frame(Reply(r, ",\"x\":1").replace(14, 1, "\"0\"")); }, 3,
       "int_Result not found!"},
      {"not json", [](const nlohmann::json&, int) { return Frame("{oops"); }, 3, "json_buf is not Json format!"},
      {"not an object", [](const nlohmann::json&, int) { return Frame("[0]"); }, 3, nullptr},
      {"empty block", [](const nlohmann::json&, int) { return Frame("", {}, false); }, 3,
       "json_buf is not Json format!"},
      {"noise and a torn magic before the frame",
       [](const nlohmann::json& r, int) {
         return Concat({Bytes{'x', 'P', 'H', 0, 'P', 'H'}, Frame(Reply(r))});
       },
       0, nullptr},
      {"text without its NUL", [](const nlohmann::json& r, int) { return Frame(Reply(r), {}, false); }, 0, nullptr},
      {"board time-out answered by a resend",
       [](const nlohmann::json& r, int i) { return Frame(Reply(r, "", i == 0 ? 8 : 0)); }, 0, nullptr},
  };
  for (const Case& c : cases) {
    LogCapture log;
    // Each case gets its own port, so unread bytes and write counts don't carry over.
    ScriptedPort port_for_case;
    port_for_case.script = c.script;
    protocol.port = &port_for_case;
    EXPECT_EQ(Exchange(), c.result) << c.name;
    if (c.log != nullptr) {
      EXPECT_TRUE(log.Mentions(c.log)) << c.name;
    }
  }
}

TEST_F(ProtocolTest, SilenceResendsTwiceThenTimesOut) {
  LogCapture log;
  EXPECT_EQ(Exchange(), BrixResult_Timeout);
  // The first send and two resends.
  EXPECT_EQ(port.writes.size(), 3u);
  // Two time-outs during the magic search are tolerated, the third ends the attempt.
  EXPECT_EQ(port.timeouts, 9);
  // A resend repeats the same bytes, tag included, which lets a late answer to an earlier attempt
  // still count.
  EXPECT_EQ(port.writes[0], port.writes[2]);
  EXPECT_TRUE(log.Mentions("port->Read error, code: 8"));
}

TEST_F(ProtocolTest, LateReplyAfterAResendIsMatched) {
  // The first attempt hears nothing; the second hears the first attempt's reply, which carries
  // the same tag, then its own.
  port.script = [](const nlohmann::json& r, int i) {
    // No bytes means silence, so the first attempt runs into its time-outs before the request is
    // sent again.
    return i == 0 ? Bytes{} : Concat({Frame(Reply(r)), Frame(Reply(r))});
  };
  EXPECT_EQ(Exchange(), 0);
  EXPECT_EQ(port.writes.size(), 2u);
}

// Each attempt is answered with 1100 well-formed frames that all have the wrong tag. They must not
// keep the exchange alive: it ends like silence does, with a time-out after three sends.
TEST_F(ProtocolTest, EndlessStaleRepliesEndTheExchange) {
  port.script = [](const nlohmann::json& r, int) {
    Bytes all;
    for (int i = 0; i < 1100; ++i) {
      const Bytes f = Frame(StaleReply(r, 0));
      all.insert(all.end(), f.begin(), f.end());
    }
    return all;
  };
  EXPECT_EQ(Exchange(), BrixResult_Timeout);
  EXPECT_EQ(port.writes.size(), 3u);
}

TEST_F(ProtocolTest, NoiseWithoutAnyMagicIsBadData) {
  // The noise contains no P, so not even a partial magic turns up. Because bytes do arrive, the
  // outcome is bad data and not a time-out.
  port.script = [](const nlohmann::json&, int) { return Bytes(300000, 'x'); };
  EXPECT_EQ(Exchange(), BrixResult_BadData);
}

TEST_F(ProtocolTest, ClosedPortAndWriteFailure) {
  LogCapture log;
  port.open = false;
  EXPECT_EQ(Exchange(), BrixResult_Failure);
  EXPECT_EQ(protocol.Receive(reply), BrixResult_Failure);
  // Opened again so that the next failure can only come from the write.
  port.open = true;
  port.write_result = BrixResult_Timeout;
  // A time-out while writing is reported as an I/O error, which keeps it apart from the time-out
  // that stands for a missing reply.
  EXPECT_EQ(Exchange(), BrixResult_IoError);
  EXPECT_TRUE(log.Mentions("port->Read error, code: 4"));
  protocol.port = nullptr;
  EXPECT_EQ(Exchange(), BrixResult_Failure);
}

TEST_F(ProtocolTest, OversizeMessageIsRefused) {
  // The text alone is longer than the 65535 bytes that the length field can hold.
  request.json = {{"str_Type", std::string(70000, 'x')}};
  EXPECT_EQ(protocol.Send(request), BrixResult_Overflow);
  // 0xFF can't occur in UTF-8, and nlohmann::json refuses to write such a string out, so there is
  // no text to send.
  request.json = {{"str_Type", std::string("\xFF\xFE", 2)}};
  EXPECT_EQ(protocol.Send(request), BrixResult_BadData);
  EXPECT_TRUE(port.writes.empty());
}

TEST_F(ProtocolTest, ReceiveReturnsTheResultAndKeepsTheOldLengthOnAFailedBinaryRead) {
  port.incoming.assign({});
  // Put straight into the incoming bytes, without a request: Receive takes the next frame whatever
  // its tag and returns the board's int_Result as its own result.
  const Bytes ok = Frame(R"({"int_Result":5})", {1, 2});
  port.incoming.insert(port.incoming.end(), ok.begin(), ok.end());
  EXPECT_EQ(protocol.Receive(reply), 5);
  EXPECT_EQ(reply.len, 2);
  Bytes cut = Frame(R"({"int_Result":0})", {1, 2, 3, 4});
  // The header still announces 4 binary bytes but only 2 follow, so the read times out partway.
  // The length stays at 2 and does not become 4, which means that a caller must look at the result
  // before using the length or the data.
  cut.resize(cut.size() - 2);
  port.incoming.insert(port.incoming.end(), cut.begin(), cut.end());
  EXPECT_EQ(protocol.Receive(reply), BrixResult_Timeout);
  EXPECT_EQ(reply.len, 2);
}

}  // namespace
}  // namespace Zelk
