/*
 * Drives SendCommand and the DevicePort calls against a simulated board process, over a
 * pseudo-terminal or TCP. OlderBoard starts the process with command-line knobs that choose its
 * faults and opens a port to it; tests then compare the returned result with the requests the
 * board logged. The two knob tables share CheckKnob, which also checks retries and sequence
 * numbers. The sequence counter is not tied to a port, so tests read CurrentCommandSequence
 * instead of assuming a start value. TCP tests need the network namespace and are skipped
 * elsewhere.
 */
#include "board/transport/pelto/device_port.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board/transport/pelto/network_config.h"
#include "board/transport/pelto/serial_port.h"
#include "board/transport/pelto/socket_port.h"
#include "support/log_capture.h"
#include "support/older_board_sim_helpers.h"

// An adapter pulled between the write and the drain: while set, draining fails like a
// line whose device is gone. Interposed here so that the library itself stays untouched.
static std::atomic<bool> g_drain_fails{false};

// C linkage gives this function the symbol name of the C library's tcdrain, so calls from the port
// code land here. With the flag clear it forwards to the next definition in load order, looked up
// once; without one it reports failure.
extern "C" int tcdrain(int fd) {
  if (g_drain_fails.load()) {
    errno = EIO;
    return -1;
  }
  using Drain = int (*)(int);
  static Drain real = reinterpret_cast<Drain>(dlsym(RTLD_NEXT, "tcdrain"));
  return real != nullptr ? real(fd) : -1;
}

namespace Zelk::Pelto {
namespace {

using Testing::InTestNamespace;
using Testing::OlderBoardScript;
using Testing::RequestLog;

// A simulated board reached over the pseudo-terminal or over TCP, with its DevicePort open.
class OlderBoard {
 public:
  // A constructor cannot use the fatal ASSERT macros, so a failure to start or open is kept in
  // open_result_ and shows through Ready(), which tests assert before they use the port.
  OlderBoard(int32_t kind, std::vector<std::string> knobs) {
    knobs.insert(knobs.end(), {"--log", log_.Path()});
    if (kind == kDevicePortTcp) {
      // Taken before the process starts, and declared before sim_, so that it is released only
      // after the process object is gone.
      lock_ = std::make_unique<Sim::DeviceSideLock>();
      knobs.insert(knobs.end(), {"--tcp", "192.0.2.2"});
    } else {
      knobs.push_back("--pty");
    }
    sim_ = std::make_unique<Sim::OlderBoardProcess>(OlderBoardScript(), knobs);
    if (!sim_->Ready()) return;
    if (kind == kDevicePortTcp) {
      SocketScanInfo board{};
      std::strcpy(board.ip, "192.0.2.2");
      open_result_ = DevicePort_Open(&port_, &board, kind);
    } else {
      SerialPortInfo line{};
      // The record is zeroed and one byte is held back, so a path that is too long is cut but
      // still ends in a null.
      std::strncpy(line.name, sim_->PtyPath().c_str(), sizeof(line.name) - 1);
      open_result_ = DevicePort_Open(&port_, &line, kind);
    }
  }
  ~OlderBoard() {
    // Runs before the members are destroyed, so the port closes while the simulator object still
    // exists. A test may have left the port closed already, hence the check.
    if (DevicePort_IsOpen(&port_)) DevicePort_Close(&port_);
  }

  bool Ready() const { return sim_->Ready() && open_result_ == BrixResult_Success; }
  DevicePort* Port() { return &port_; }
  // The last request may still be on its way to the board when the reply that ended the
  // command was an earlier one's; waits a little for the expected number.
  std::vector<nlohmann::json> Requests(size_t expected = 0) const {
    std::vector<nlohmann::json> requests = log_.Requests();
    // At most 100 rounds of 10 ms, about a second. With expected 0 the log is read once without
    // waiting; if time runs out the shorter list is returned and the caller's size check reports
    // it.
    for (int i = 0; i < 100 && requests.size() < expected; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      requests = log_.Requests();
    }
    return requests;
  }

 private:
  RequestLog log_;
  std::unique_ptr<Sim::DeviceSideLock> lock_;
  std::unique_ptr<Sim::OlderBoardProcess> sim_;
  DevicePort port_;
  // Failure until an open has returned, so a simulator that never came up counts as not ready.
  BrixResult open_result_ = BrixResult_Failure;
};

// The payload must fit request.payload, and its size is stored as 16 bits. An empty vector may
// have a null data pointer, which memcpy must not be given even for zero bytes.
CommandRequest Request(int32_t id, std::vector<uint8_t> payload = {}) {
  CommandRequest request;
  request.id = id;
  request.length = static_cast<uint16_t>(payload.size());
  if (!payload.empty()) std::memcpy(request.payload, payload.data(), payload.size());
  return request;
}

struct KnobCase {
  const char* name;
  std::vector<std::string> knobs;
  int32_t id;
  BrixResult expected;
  int sends;                      // how often the request went out
  const char* message = nullptr;  // a log record the case must write
};

// GoogleTest accepts only letters, digits and underscores here, and each name must be unique
// within its table.
std::string CaseName(const testing::TestParamInfo<KnobCase>& info) { return info.param.name; }

void PrintTo(const KnobCase& c, std::ostream* out) { *out << c.name; }

// Register 0x5500 read back, the payload of command 2.
const std::vector<uint8_t> kReadStatus = {0x00, 0x55, 0x00, 0x00};

void CheckKnob(int32_t kind, const KnobCase& c) {
  OlderBoard board(kind, c.knobs);
  ASSERT_TRUE(board.Ready());
  LogCapture log;
  const std::vector<uint8_t> payload = c.id == 2 ? kReadStatus : std::vector<uint8_t>{};
  // Has to be read before SendCommand, which advances the counter.
  const uint8_t first_sequence = CurrentCommandSequence();
  CommandResponse response;
  EXPECT_EQ(SendCommand(board.Port(), &response, Request(c.id, payload)), c.expected);

  const std::vector<nlohmann::json> requests = board.Requests(static_cast<size_t>(c.sends));
  ASSERT_EQ(requests.size(), static_cast<size_t>(c.sends));
  for (size_t i = 0; i < requests.size(); ++i) {
    // Every retry carries the next sequence byte and a CRC the board accepts.
    EXPECT_EQ(requests[i]["id"], c.id & 0xFF);
    // The cast wraps the expected value like the one-byte field: a start of 254 gives 254, 255, 0,
    // 1 over four sends.
    EXPECT_EQ(requests[i]["seq"], static_cast<uint8_t>(first_sequence + i));
    EXPECT_EQ(requests[i]["crc_ok"], true);
    EXPECT_EQ(requests[i]["len"], payload.size());
  }
  // The counter moves once per retry and once more after success. Four failed sends from 10 carry
  // 10 to 13 and leave the counter at 13, while two failures and an answer carry 10 to 12 and also
  // leave it at 13.
  const int advance = c.sends - (c.expected == BrixResult_Success ? 0 : 1);
  EXPECT_EQ(CurrentCommandSequence(), static_cast<uint8_t>(first_sequence + advance));
  if (c.message != nullptr) {
    EXPECT_TRUE(log.Has(c.message)) << log.Text();
  }
}

// One send plus up to three retries gives the highest count, 4. Status 7 ends the command at once;
// status 6 is retried, and with a fault count of 2 the third send is answered. Command 17 also
// ends as NotSupported but after a single send. Status 9 comes back as Overflow. The numbers after
// ReturnStatus are result codes: 2 for Checksum, 3 for BadData, 8 for Timeout. Reply type 0x83 is
// logged as decimal 131.
const std::vector<KnobCase> kSerialKnobs = {
    {"answer", {}, 10, BrixResult_Success, 1},
    {"split_reply", {"--split"}, 10, BrixResult_Success, 1},
    {"late_within_timeout", {"--late", "200"}, 10, BrixResult_Success, 1},
    {"two_failures_then_answer", {"--status", "6", "--fault-count", "2"}, 5, BrixResult_Success, 3},
    {"status6_retried", {"--status", "6"}, 5, BrixResult_NotSupported, 4, "info|SendCommand:msg id NotSupported !! 5"},
    {"status6_unknown_command", {}, 17, BrixResult_NotSupported, 1, "info|SendCommand:msg id NotSupported !! 17"},
    {"status7_at_once",
     {"--status", "7"},
     10,
     BrixResult_InitFailed,
     1,
     "info|SendCommand: result DeviceInitFailed !!"},
    {"other_status_passed_on", {"--status", "9"}, 10, BrixResult_Overflow, 4},
    {"wrong_reply_type",
     {"--reply-type", "0x83"},
     2,
     BrixResult_BadData,
     4,
     "error|SendCommand:resMsgImpl.type 131  msg.type 2\n"},
    {"bad_crc",
     {"--bad-crc"},
     10,
     BrixResult_Checksum,
     4,
     "warning|SendCommand:Device respond not OK after 4 times trying. ReturnStatus 2"},
    {"bad_magic", {"--bad-magic"}, 10, BrixResult_BadData, 4},
    // The first read finds only the stray byte and fails; nothing resynchronises, so the
    // retry reads the rest of that reply, which is a whole frame answering the command.
    {"garbage_then_rest_of_reply_on_retry", {"--garbage", "--late", "100"}, 10, BrixResult_Success, 2},
    {"oversize_length",
     {"--oversize"},
     10,
     BrixResult_BadData,
     4,
     "warning|SendCommand:Device respond not OK after 4 times trying. ReturnStatus 3"},
    {"silence",
     {"--silence"},
     10,
     BrixResult_Timeout,
     4,
     "warning|SendCommand:Device respond not OK after 4 times trying. ReturnStatus 8"},
    {"late_beyond_retries", {"--late", "5000"}, 10, BrixResult_Timeout, 4},
};

class SerialKnobTest : public testing::TestWithParam<KnobCase> {};

TEST_P(SerialKnobTest, GivesItsResult) { CheckKnob(kDevicePortSerial, GetParam()); }

INSTANTIATE_TEST_SUITE_P(OlderBoard, SerialKnobTest, testing::ValuesIn(kSerialKnobs), CaseName);

// Unlike the serial case with a late reply, a stray byte here spoils all four tries and ends in
// BadData.
const std::vector<KnobCase> kTcpKnobs = {
    {"answer", {}, 10, BrixResult_Success, 1},
    {"split_reply", {"--split"}, 10, BrixResult_Success, 1},
    {"two_failures_then_answer", {"--status", "6", "--fault-count", "2"}, 5, BrixResult_Success, 3},
    {"status7_at_once",
     {"--status", "7"},
     10,
     BrixResult_InitFailed,
     1,
     "info|SendCommand: result DeviceInitFailed !!"},
    {"wrong_reply_type",
     {"--reply-type", "0x83"},
     2,
     BrixResult_BadData,
     4,
     "error|SendCommand:resMsgImpl.type 131  msg.type 2\n"},
    {"bad_crc",
     {"--bad-crc"},
     10,
     BrixResult_Checksum,
     4,
     "warning|SendCommand:Device respond not OK after 4 times trying. ReturnStatus 2"},
    {"garbage_before_frame", {"--garbage"}, 10, BrixResult_BadData, 4},
    {"oversize_length",
     {"--oversize"},
     10,
     BrixResult_BadData,
     4,
     "warning|SendCommand:Device respond not OK after 4 times trying. ReturnStatus 3"},
    {"silence",
     {"--silence"},
     10,
     BrixResult_Timeout,
     4,
     "warning|SendCommand:Device respond not OK after 4 times trying. ReturnStatus 8"},
};

class TcpKnobTest : public testing::TestWithParam<KnobCase> {};

TEST_P(TcpKnobTest, GivesItsResult) {
  // GTEST_SKIP returns from the test body, so no board is started outside the namespace.
  if (!InTestNamespace()) GTEST_SKIP() << "talks to the device-side address; run inside scripts/netns-run.sh";
  CheckKnob(kDevicePortTcp, GetParam());
}

INSTANTIATE_TEST_SUITE_P(OlderBoard, TcpKnobTest, testing::ValuesIn(kTcpKnobs), CaseName);

TEST(SendCommand, HandsBackTheReplyPayload) {
  OlderBoard board(kDevicePortSerial, {"--fw-date", "20200929", "--dna", "0x1122334455667788"});
  ASSERT_TRUE(board.Ready());
  CommandResponse response;
  ASSERT_EQ(SendCommand(board.Port(), &response, Request(10)), BrixResult_Success);
  // Numbers are low byte first: E1 3D 34 01 is 0x01343DE1, decimal 20200929, the firmware date
  // given above, and the last eight bytes are the --dna value reversed.
  const std::vector<uint8_t> expected = {0x11, 0,    0,    0,    0x22, 0,    0,    0,    0x33, 0,
                                         0,    0,    0x05, 0x01, 0,    0,    0xE1, 0x3D, 0x34, 0x01,
                                         0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
  EXPECT_EQ(response.reserved, 0);
  ASSERT_EQ(response.length, expected.size());
  EXPECT_EQ(std::vector<uint8_t>(response.payload, response.payload + response.length), expected);

  // Registers written with command 1 read back with command 2.
  ASSERT_EQ(SendCommand(board.Port(), &response, Request(1, {0x00, 0x53, 0x07, 0x00})), BrixResult_Success);
  // The value sent is 0, so the 7 in the reply can only come from the earlier write.
  ASSERT_EQ(SendCommand(board.Port(), &response, Request(2, {0x00, 0x53, 0x00, 0x00})), BrixResult_Success);
  EXPECT_EQ(std::vector<uint8_t>(response.payload, response.payload + response.length),
            (std::vector<uint8_t>{0x00, 0x53, 0x07, 0x00}));

  const std::vector<nlohmann::json> requests = board.Requests(3);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1]["payload"], "00530700");
  EXPECT_EQ(requests[2]["seq"], static_cast<uint8_t>(requests[1]["seq"].get<int>() + 1));
}

TEST(SendCommand, ReconnectsWhenTheBoardDropsTheConnection) {
  if (!InTestNamespace()) GTEST_SKIP() << "talks to the device-side address; run inside scripts/netns-run.sh";
  OlderBoard board(kDevicePortTcp, {"--drop-after", "1"});
  ASSERT_TRUE(board.Ready());
  LogCapture log;
  CommandResponse response;
  EXPECT_EQ(SendCommand(board.Port(), &response, Request(16)), BrixResult_Success);
  EXPECT_EQ(response.length, 4);
  EXPECT_TRUE(log.Has("debug|Write:ReOpen OK"));
  // The first request reached the board on the dropped connection, the last on the new one.
  const std::vector<nlohmann::json> requests = board.Requests(2);
  ASSERT_GE(requests.size(), 2u);
  // Success moves the counter on, so the last request carries the value before it.
  EXPECT_EQ(requests.back()["seq"], static_cast<uint8_t>(CurrentCommandSequence() - 1));
}

TEST(SendCommand, StalledLineFailsWithIoError) {
  // The board reads nothing, so the line's buffer fills with the retries of a large
  // request until a write runs out of time.
  OlderBoard board(kDevicePortSerial, {"--slow-drain", "20000"});
  ASSERT_TRUE(board.Ready());
  CommandResponse response;
  EXPECT_EQ(SendCommand(board.Port(), &response, Request(3, std::vector<uint8_t>(kCommandPayloadCapacity, 0x5A))),
            BrixResult_IoError);
}

TEST(SendCommand, UnpluggedAdapterFailsWithIoError) {
  OlderBoard board(kDevicePortSerial, {"--hangup-after", "1"});
  ASSERT_TRUE(board.Ready());
  CommandResponse response;
  EXPECT_EQ(SendCommand(board.Port(), &response, Request(10)), BrixResult_IoError);
}

TEST(SendCommand, DrainThatNeverSucceedsEndsWithIoError) {
  OlderBoard board(kDevicePortSerial, {});
  ASSERT_TRUE(board.Ready());
  CommandResponse response;
  LogCapture log;
  // Set only after the port is open and cleared before the checks, so that the failure covers this
  // one command.
  g_drain_fails = true;
  const BrixResult result = SendCommand(board.Port(), &response, Request(10));
  g_drain_fails = false;
  EXPECT_EQ(result, BrixResult_IoError);
  EXPECT_TRUE(log.Has("warning|SendCommand:Waitting Drain SerialPort\n"));
  EXPECT_EQ(SendCommand(board.Port(), &response, Request(10)), BrixResult_Success);
}

TEST(SendCommand, RefusesClosedPortsAndOversizeRequests) {
  DevicePort closed;
  CommandResponse response;
  EXPECT_EQ(SendCommand(&closed, &response, Request(10)), BrixResult_NotConnected);
  EXPECT_EQ(SendCommand(nullptr, &response, Request(10)), BrixResult_NotConnected);

  OlderBoard board(kDevicePortSerial, {});
  ASSERT_TRUE(board.Ready());
  CommandRequest request = Request(3);
  // Set by hand, so that no payload of this size has to be copied into the record.
  request.length = kCommandPayloadCapacity + 1;
  EXPECT_EQ(SendCommand(board.Port(), &response, request), BrixResult_Overflow);
  // Nothing may have reached the board; called without a number, Requests does not wait.
  EXPECT_TRUE(board.Requests().empty());
}

TEST(DevicePort, UnknownKindIsRefusedAndReleasesTheEarlierHandle) {
  OlderBoard board(kDevicePortSerial, {});
  ASSERT_TRUE(board.Ready());
  // Kept apart because the failed open clears the handle in the record.
  const PortHandle earlier = board.Port()->handle;
  SerialPortInfo line{};
  // 7 is neither of the kinds used above. The earlier line is closed although no new one replaces
  // it, which leaves the record closed with handle 0.
  EXPECT_EQ(DevicePort_Open(board.Port(), &line, 7), BrixResult_NotConnected);
  EXPECT_FALSE(SerialPort_IsOpen(earlier));
  EXPECT_EQ(board.Port()->handle, 0u);
  EXPECT_FALSE(DevicePort_IsOpen(board.Port()));
  CommandResponse response;
  EXPECT_EQ(SendCommand(board.Port(), &response, Request(10)), BrixResult_NotConnected);
}

TEST(DevicePort, ReopeningARecordClosesItsEarlierLine) {
  Sim::OlderBoardProcess sim(OlderBoardScript(), {"--pty"});
  ASSERT_TRUE(sim.Ready());
  SerialPortInfo line{};
  std::strncpy(line.name, sim.PtyPath().c_str(), sizeof(line.name) - 1);
  DevicePort port;
  ASSERT_EQ(DevicePort_Open(&port, &line, kDevicePortSerial), BrixResult_Success);
  const PortHandle first = port.handle;
  ASSERT_EQ(DevicePort_Open(&port, &line, kDevicePortSerial), BrixResult_Success);
  EXPECT_FALSE(SerialPort_IsOpen(first));
  EXPECT_NE(port.handle, first);
  // One close ends the line: nothing else holds it.
  EXPECT_EQ(DevicePort_Close(&port), BrixResult_Success);
  EXPECT_FALSE(DevicePort_IsOpen(&port));
  // Closing a record that is already closed gives an error result, not a success.
  EXPECT_EQ(DevicePort_Close(&port), BrixResult_NotConnected);
}

TEST(DevicePort, MissingLineGivesIoError) {
  SerialPortInfo line{};
  std::strcpy(line.name, "/dev/zk-missing");
  DevicePort port;
  EXPECT_EQ(DevicePort_Open(&port, &line, kDevicePortSerial), BrixResult_IoError);
  EXPECT_EQ(port.handle, 0u);
}

}  // namespace
}  // namespace Zelk::Pelto
