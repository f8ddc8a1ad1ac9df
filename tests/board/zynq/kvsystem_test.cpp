/*
 * Runs the key-value calls against a simulated board and checks both ends of the exchange. Connect
 * starts the board, opens a port on it and lends that port to a Protocol, which the ZYNQ_Kvsystem
 * calls then use. Results are judged by the return code, by the output value and by the JSON
 * requests the simulator recorded. Fault strings handed to Connect make the board leave keys out
 * or refuse requests. The last test needs no board and covers the conversion from JSON values to
 * C++ types.
 */
#include "board/zynq/kvsystem.h"

#include "board/transport/zynq/port_factory.h"
#include "support/log_capture.h"
#include "support/zynq_sim_fixture.h"

namespace Zelk {
namespace {

class KvsystemTest : public ZynqSimTest {
 protected:
  // A failed ASSERT here returns from Connect but not from the calling test, so the test body
  // would carry on with protocol.port still unset.
  void Connect(const std::vector<std::string>& faults = {}) {
    StartBoard(faults);
    port.reset(PortCreate(SimBoardPortInfo()));
    ASSERT_EQ(port->Open(), 0);
    protocol.port = port.get();
  }
  // The protocol holds a bare pointer to the port, so it is cleared before the port is destroyed,
  // and both go before the base fixture tears down.
  void TearDown() override {
    protocol.port = nullptr;
    port.reset();
    ZynqSimTest::TearDown();
  }

  std::unique_ptr<ZYNQPort::Port> port;
  Protocol protocol;
};

TEST_F(KvsystemTest, StoresMoveWholeAndKeyByKey) {
  Connect();
  nlohmann::json factory;
  ASSERT_EQ(ZYNQ_KvsystemDump(&protocol, 2, &factory), 0);
  EXPECT_EQ(factory["str_serial_num"], "ZB0001");
  EXPECT_EQ(factory["array_laser_delay"].size(), 101u);

  // WriteAll replaces the store instead of merging into it: the dump that follows returns just
  // this one key.
  ASSERT_EQ(ZYNQ_Kvsystem_Writeall(&protocol, 1, {{"int_capture_mode", 3}}), 0);
  nlohmann::json high;
  ASSERT_EQ(ZYNQ_KvsystemDump(&protocol, 1, &high), 0);
  EXPECT_EQ(high, (nlohmann::json{{"int_capture_mode", 3}}));

  ASSERT_EQ(ZYNQ_Kvsystem_Write(&protocol, "int_probe", 7), 0);
  ASSERT_EQ(ZYNQ_Kvsystem_Write(&protocol, "str_probe", std::string("text")), 0);
  std::int32_t number = 0;
  ASSERT_EQ(ZYNQ_Kvsystem_Read(&protocol, "int_probe", &number), 0);
  EXPECT_EQ(number, 7);
  std::vector<std::int32_t> delays;
  ASSERT_EQ(ZYNQ_Kvsystem_Read(&protocol, "array_laser_delay", &delays), 0);
  ASSERT_EQ(delays.size(), 101u);
  EXPECT_EQ(delays[100], 1000);
  std::vector<float> gparams;
  ASSERT_EQ(ZYNQ_Kvsystem_Read(&protocol, "array_laser_gparams", &gparams), 0);
  EXPECT_EQ(gparams, (std::vector<float>{0.5f, 1.25f, -2.0f}));

  // The requests as the board heard them (the tag aside).
  std::vector<nlohmann::json> heard;
  for (nlohmann::json event : Requests()) {
    event["json"].erase("int_rand");
    heard.push_back(event["json"]);
  }
  // One request per call, in call order: Dump, WriteAll, Dump, two Writes, three Reads.
  ASSERT_EQ(heard.size(), 8u);
  EXPECT_EQ(heard[0], (nlohmann::json{{"str_Type", "Type_Kvsystem"}, {"str_KvsystemCmd", "Dump"}, {"int_KvType", 2}}));
  EXPECT_EQ(heard[1], (nlohmann::json{{"str_Type", "Type_Kvsystem"},
                                      {"str_KvsystemCmd", "WriteAll"},
                                      {"int_KvType", 1},
                                      {"json_Data", {{"int_capture_mode", 3}}}}));
  // Single-key calls take no store number, yet their requests name store 2.
  EXPECT_EQ(heard[3], (nlohmann::json{{"str_Type", "Type_Kvsystem"},
                                      {"str_KvsystemCmd", "Write"},
                                      {"int_KvType", 2},
                                      {"str_KvsystemKey", "int_probe"},
                                      {"json_KvsystemValue", 7}}));
  EXPECT_EQ(heard[4]["json_KvsystemValue"], "text");
  EXPECT_EQ(heard[5], (nlohmann::json{{"str_Type", "Type_Kvsystem"},
                                      {"str_KvsystemCmd", "Read"},
                                      {"int_KvType", 2},
                                      {"str_KvsystemKey", "int_probe"}}));
}

TEST_F(KvsystemTest, MissingOrIllTypedValuesGiveBadData) {
  Connect({"drop_keys=json_Dump,int_laser_pattern_delay"});
  LogCapture log;
  nlohmann::json store = "untouched";
  EXPECT_EQ(ZYNQ_KvsystemDump(&protocol, 2, &store), 3);
  // A failed call leaves the output as it was, so a caller must go by the code and not by the
  // value.
  EXPECT_EQ(store, "untouched");
  std::int32_t number = -1;
  EXPECT_EQ(ZYNQ_Kvsystem_Read(&protocol, "int_laser_pattern_delay", &number), 3);
  EXPECT_TRUE(log.Mentions("_ZYNQ_Kvsystem_Read:int_laser_pattern_delay not found!"));
  // The key exists but holds text, which gives the same code 3 as a missing key; the log line is
  // what tells the two apart.
  EXPECT_EQ(ZYNQ_Kvsystem_Read(&protocol, "str_serial_num", &number), 3);
  EXPECT_TRUE(log.Mentions("_ZYNQ_Kvsystem_Read:str_serial_num type error!"));
  std::vector<float> numbers;
  EXPECT_EQ(ZYNQ_Kvsystem_Read(&protocol, "str_left_camera_sn", &numbers), 3);
  EXPECT_EQ(number, -1);
}

TEST_F(KvsystemTest, ExchangeFailuresPassTheirCodeOn) {
  Connect({"fail_dump=2", "fail_kv_write=int_probe"});
  LogCapture log;
  nlohmann::json store;
  EXPECT_EQ(ZYNQ_KvsystemDump(&protocol, 2, &store), 4);
  EXPECT_TRUE(log.Mentions("_ZYNQ_KvsystemDump:proto Receive Error 4"));
  EXPECT_EQ(ZYNQ_Kvsystem_Write(&protocol, "int_probe", 1), 4);
  EXPECT_TRUE(log.Mentions("_ZYNQ_Kvsystem_Write:proto Receive Error 4"));
  std::int32_t number = 0;
  // The board's own refusals differ by cause: 4 for the injected failures above, 11 for an unknown
  // key.
  EXPECT_EQ(ZYNQ_Kvsystem_Read(&protocol, "no_such_key", &number), 11);
  EXPECT_TRUE(log.Mentions("_ZYNQ_Kvsystem_Read:proto Receive Error 11"));
  port->Close();
  // With the port closed the exchange itself fails, and that gives 1.
  EXPECT_EQ(ZYNQ_Kvsystem_Writeall(&protocol, 1, nlohmann::json::object()), 1);
  EXPECT_TRUE(log.Mentions("_ZYNQ_Kvsystem_Writeall:proto Receive Error 1"));
}

// What a board keeps under a key converts only where the type holds it; 1e300 is no int32 and no
// float, and converting it anyway would be undefined.
TEST(KvValueOf, ConvertsOnlyWhatTheTypeHolds) {
  const auto parse = [](const char* text) { return nlohmann::json::parse(text); };
  std::int32_t number = -1;
  EXPECT_TRUE(KvValueOf(parse("7"), &number));
  EXPECT_EQ(number, 7);
  // Fractions are cut toward zero, so -2.9 becomes -2 and not -3.
  EXPECT_TRUE(KvValueOf(parse("-2.9"), &number));
  EXPECT_EQ(number, -2);
  EXPECT_TRUE(KvValueOf(parse("true"), &number));
  EXPECT_EQ(number, 1);
  EXPECT_FALSE(KvValueOf(parse("1e300"), &number));
  // 3000000000 is a whole number but lies above the int32 maximum of 2147483647.
  EXPECT_FALSE(KvValueOf(parse("3000000000"), &number));
  EXPECT_FALSE(KvValueOf(parse("\"7\""), &number));
  // Still the 1 from true: the three refusals above did not touch it.
  EXPECT_EQ(number, 1);

  std::vector<std::int32_t> numbers;
  EXPECT_TRUE(KvValueOf(parse("[1,2.5,-3]"), &numbers));
  EXPECT_EQ(numbers, (std::vector<std::int32_t>{1, 2, -3}));
  EXPECT_FALSE(KvValueOf(parse("[1,1e300]"), &numbers));
  EXPECT_FALSE(KvValueOf(parse("{}"), &numbers));
  // [1,1e300] fails at its second element, yet the three earlier numbers are intact, so no
  // half-converted list reaches the caller.
  EXPECT_EQ(numbers.size(), 3u);

  std::vector<float> table;
  EXPECT_TRUE(KvValueOf(parse("[0.5,-2]"), &table));
  EXPECT_EQ(table, (std::vector<float>{0.5f, -2.0f}));
  EXPECT_FALSE(KvValueOf(parse("[0.5,1e300]"), &table));
  EXPECT_FALSE(KvValueOf(parse("[\"x\"]"), &table));
}

}  // namespace
}  // namespace Zelk
