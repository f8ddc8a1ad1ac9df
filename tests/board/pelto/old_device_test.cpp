/*
 * Drives OldDeviceImpl against a simulated board and compares the raw request payloads with the
 * expected bytes, next to the values the calls return. Most groups run over both the serial and
 * the TCP line, because the commands must be the same on either; the TCP runs are skipped outside
 * the test namespace. OpenDevice pairs a simulator with an opened device for these tests, while
 * the open tests build the two separately to control how the board is brought to standby. In the
 * payloads, multi-byte numbers are written low byte first.
 */
#include "board/pelto/old_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "support/log_capture.h"
#include "support/older_device_fixture.h"

namespace Zelk::Pelto {
namespace {

using Testing::Hex;
using Testing::InTestNamespace;
using Testing::SimulatedOlderDevice;

// An opened device over either line; quick keeps the open from reading the status.
struct OpenDevice {
  // If the simulator did not start, no open is tried and result keeps its initial failure, which
  // Ready() then reports.
  OpenDevice(int32_t kind, std::vector<std::string> knobs) : sim(kind, std::move(knobs)) {
    if (sim.Ready()) result = impl.Open(sim.Device(), true);
  }
  // Closes the device while the simulator still runs, as members are destroyed after this body. A
  // test that has already closed the device is left alone.
  ~OpenDevice() {
    if (impl.IsOpen()) impl.Close();
  }
  // To be asserted before impl is used: it covers both the simulator's start and the open.
  bool Ready() const { return sim.Ready() && result == BrixResult_Success; }
  SimulatedOlderDevice sim;
  OldDeviceImpl impl;
  BrixResult result = BrixResult_Failure;
};

// The parameter is the port kind. Skipping in SetUp keeps the test body from running, so the TCP
// simulator is not even started without its namespace.
class OldDeviceLines : public testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override {
    if (GetParam() == kDevicePortTcp && !InTestNamespace()) GTEST_SKIP() << "needs the test namespace";
  }
};

TEST_P(OldDeviceLines, CommandPayloadsAndConversions) {
  OpenDevice d(GetParam(), {"--temperature", "253"});
  ASSERT_TRUE(d.Ready());
  // The time is held within 3000 to 1000000: 2000 goes out as 3000, which is 0x0BB8 or b80b0000,
  // and 2000000 goes out as 1000000, which is 0x0F4240 or 40420f00.
  EXPECT_EQ(d.impl.SetIlluminationTime(2000), BrixResult_Success);
  EXPECT_EQ(d.impl.SetIlluminationTime(2000000), BrixResult_Success);
  // 0x18 is sent as 08, so bit 4 is dropped.
  EXPECT_EQ(d.impl.SetColor(0x18), BrixResult_Success);
  // Brightness is cut to one byte and sent once for each of three channels: 300 - 256 = 44, which
  // is 2c. No range is checked at this level.
  EXPECT_EQ(d.impl.SetBrightness(300), BrixResult_Success);
  EXPECT_EQ(d.impl.WriteRegister(0x5300, 0x0102), BrixResult_Success);
  // Fetches the recorded requests anew at each call, so later commands are seen too.
  const auto of = [&](int id) { return d.sim.RequestsOf(id); };
  ASSERT_EQ(of(8).size(), 2u);
  EXPECT_EQ(of(8)[0]["payload"], "b80b0000");  // 3000
  EXPECT_EQ(of(8)[1]["payload"], "40420f00");  // 1000000
  EXPECT_EQ(of(11)[0]["payload"], "08");
  EXPECT_EQ(of(6)[0]["payload"], "2c2c2c");
  EXPECT_EQ(of(1)[0]["payload"], "00530201");

  uint8_t color = 0;
  // Reading back gives 7: bit 3 of 0x0F is not reported together with the three lower bits.
  ASSERT_EQ(d.impl.SetColor(0x0F), BrixResult_Success);
  EXPECT_EQ(d.impl.GetColor(&color), BrixResult_Success);
  EXPECT_EQ(color, 7);
  float degrees = 0;
  EXPECT_EQ(d.impl.GetTemperature(&degrees), BrixResult_Success);
  // The board reports tenths of a degree: 253 becomes 25.3.
  EXPECT_FLOAT_EQ(degrees, 25.3f);
  uint32_t time = 0;
  EXPECT_EQ(d.impl.GetIlluminationTime(&time), BrixResult_Success);
  EXPECT_EQ(time, 1000000u);
  uint16_t value = 0;
  EXPECT_EQ(d.impl.ReadRegister(0x5300, &value), BrixResult_Success);
  EXPECT_EQ(value, 0x0102);
  uint8_t brightness = 0;
  EXPECT_EQ(d.impl.GetBrightness(&brightness), BrixResult_Success);
  EXPECT_EQ(brightness, 44);
  ASSERT_EQ(d.impl.SetBrightnessRGB(1, 2, 3), BrixResult_Success);
  // With channels at 1, 2 and 3 there is no single brightness to return, so the read fails instead
  // of picking one of them.
  EXPECT_EQ(d.impl.GetBrightness(&brightness), BrixResult_Failure);
  EXPECT_EQ(d.impl.GetBrightness(nullptr), BrixResult_Failure);
}

TEST_P(OldDeviceLines, FilesMoveInChunksOfTheSectorSize) {
  OpenDevice d(GetParam(), {});
  ASSERT_TRUE(d.Ready());
  std::vector<uint8_t> file(10000);
  // The values wrap at 256, as the elements are bytes.
  std::iota(file.begin(), file.end(), 0);
  float progress = 0;
  ASSERT_EQ(d.impl.WriteNamedFile("NOTE123", file.data(), 10000, &progress), BrixResult_Success);
  EXPECT_FLOAT_EQ(progress, 1.0f);
  LogCapture log;
  // Larger than the file, so that read has to report the file's real size and not the buffer's.
  std::vector<uint8_t> back(20000, 0xEE);
  uint32_t read = 0;
  ASSERT_EQ(d.impl.ReadNamedFile("NOTE123", back.data(), 20000, &read), BrixResult_Success);
  ASSERT_EQ(read, 10000u);
  EXPECT_TRUE(std::equal(file.begin(), file.end(), back.begin()));
  // 10000 bytes in chunks of 4096 are numbered 0 to 2, hence a highest sector of 2.
  EXPECT_TRUE(log.Has("info|GetUserFile:sectorMax 2 sector 0!\n")) << log.Text();

  // Three chunk writes of 4096, 4096 and 1808 bytes, each naming the whole size.
  const auto writes = d.sim.RequestsOf(3);
  ASSERT_EQ(writes.size(), 3u);
  // 19 bytes precede the data: the name in 7, then total size, chunk index and chunk length in 4
  // each. For the last chunk these are 10000 (0x2710), 2 and 1808 (0x0710).
  EXPECT_EQ(writes[2]["len"], 19 + 1808);
  EXPECT_EQ(writes[2]["payload"].get<std::string>().substr(0, 38), "4e4f5445313233" "10270000" "02000000" "10070000");
  // A size query (chunk 0, length 0) and then chunks 0, 1, 2.
  const auto reads = d.sim.RequestsOf(4);
  ASSERT_EQ(reads.size(), 4u);
  EXPECT_EQ(reads[0]["payload"], "4e4f544531323300000000" "00000000");
  EXPECT_EQ(reads[3]["payload"], "4e4f544531323302000000" "10070000");

  std::vector<uint8_t> small(100);
  ASSERT_EQ(d.impl.WriteNamedFile("THREE", file.data(), 300, nullptr), BrixResult_Success);
  // A buffer too small for the file is no error: the first 100 of the 300 bytes are delivered,
  // read says 100, and a warning is logged.
  EXPECT_EQ(d.impl.ReadNamedFile("THREE", small.data(), 100, &read), BrixResult_Success);
  EXPECT_EQ(read, 100u);
  EXPECT_TRUE(log.Has("warning|GetUserFile:bufferSize is too small !\n"));
}

TEST_P(OldDeviceLines, FileRefusals) {
  OpenDevice d(GetParam(), {});
  ASSERT_TRUE(d.Ready());
  LogCapture log;
  // The refusals and the empty write that follow must be settled before anything reaches the
  // board; the request count is compared with this number afterwards.
  const size_t before = d.sim.Requests().size();
  uint8_t byte = 1;
  uint32_t read = 0;
  // An empty file succeeds without sending a request.
  EXPECT_EQ(SetUserFile(d.impl.port, "EMPTY", &byte, 0, 4096, nullptr), BrixResult_Success);
  // One byte more than 5 * 1024 * 1024 = 5242880.
  std::vector<uint8_t> big(5242881);
  EXPECT_EQ(SetUserFile(d.impl.port, "BIG", big.data(), 5242881, 4096, nullptr), BrixResult_Overflow);
  EXPECT_TRUE(log.Has("error|SetUserFile:bufferSize should be smaller than 5MB !\n"));
  // A name has 7 bytes in the request, so this one of 8 characters cannot be sent.
  EXPECT_EQ(d.impl.WriteNamedFile("EIGHTCHR", &byte, 1, nullptr), BrixResult_NotSupported);
  EXPECT_TRUE(log.Has("error|SetUserFile:Not support"));
  EXPECT_EQ(d.impl.ReadNamedFile("EIGHTCHR", &byte, 1, &read), BrixResult_NotSupported);
  EXPECT_TRUE(log.Has("error|GetUserFile:Not support"));
  EXPECT_EQ(d.impl.ReadNamedFile(nullptr, &byte, 1, &read), BrixResult_Failure);
  // A chunk size of 0 would divide the size; one above a frame's room would overflow it.
  EXPECT_EQ(GetUserFile(d.impl.port, "DDATA", &byte, 1, &read, 0), BrixResult_NotSupported);
  EXPECT_EQ(SetUserFile(d.impl.port, "DDATA", &byte, 1, 0, nullptr), BrixResult_NotSupported);
  EXPECT_EQ(SetUserFile(d.impl.port, "DDATA", big.data(), 9000, 8192, nullptr), BrixResult_NotSupported);
  EXPECT_EQ(d.impl.SetImageData(100, &byte, 1, nullptr), BrixResult_Failure);
  EXPECT_TRUE(log.Has("error|SetImageData:imageID should be 0 - 99!\n"));
  EXPECT_EQ(d.sim.Requests().size(), before);

  // 99 is the highest image number. Its name has five characters and is filled up with two zero
  // bytes to the full 7.
  ASSERT_EQ(d.impl.SetImageData(99, &byte, 1, nullptr), BrixResult_Success);
  EXPECT_EQ(d.sim.RequestsOf(3).back()["payload"].get<std::string>().substr(0, 14), "494d4739390000");  // IMG99
  uint8_t back = 0;
  EXPECT_EQ(d.impl.GetImageData(99, &back, 1, &read), BrixResult_Success);
  EXPECT_EQ(back, 1);
  EXPECT_EQ(d.impl.GetImageData(100, &back, 1, &read), BrixResult_Failure);
}

// Start sends its register writes in a single request, and Stop sends one more. The two firmware
// dates lie on either side of 20200929, from which on an extra pair, register 0 with value 1, is
// included.
TEST_P(OldDeviceLines, StartSendsTheProjectionRecord) {
  for (uint32_t fw_date : {20210101u, 20200928u}) {
    OpenDevice d(GetParam(), {});
    ASSERT_TRUE(d.Ready());
    // Replaces the date after the open, so both sides of the limit can be tested with the same
    // simulated board.
    d.impl.fw_date = fw_date;
    const uint16_t words[kProjectionWords] = {4, 0, 1, 3, 0, 1, 2};
    d.impl.SetProjectionRecord(words);
    ASSERT_EQ(d.impl.Start(), BrixResult_Success);
    ASSERT_EQ(d.impl.Stop(), BrixResult_Success);
    const auto writes = d.sim.RequestsOf(1);
    ASSERT_EQ(writes.size(), 2u);
    // Each group is a register and its value: 00500400 writes 4 to 0x5000. The pair for 0x5100
    // comes last with value 1, after the rest of the record is in place; Stop writes 0 to the same
    // register.
    const std::string pairs = "00500400" "00530100" "00520300" "00600000" "00610100" "00620200";
    EXPECT_EQ(writes[0]["payload"], pairs + (fw_date >= 20200929 ? "00000100" : "") + "00510100");
    EXPECT_EQ(writes[1]["payload"], "00510000");
    EXPECT_EQ(d.impl.Close(), BrixResult_Success);
    EXPECT_FALSE(d.impl.IsOpen());
  }
}

TEST_P(OldDeviceLines, FirmwareChunks) {
  OpenDevice d(GetParam(), {});
  ASSERT_TRUE(d.Ready());
  // 4106 bytes need two chunks, the second with just 10 bytes of the image.
  std::vector<uint8_t> image(4096 + 10, 0x5A);
  float progress = 0;
  ASSERT_EQ(d.impl.UpdateArm(image, &progress), BrixResult_Success);
  EXPECT_FLOAT_EQ(progress, 1.0f);
  const auto arm = d.sim.RequestsOf(15);
  ASSERT_EQ(arm.size(), 2u);
  // The second chunk is sent at full size despite its 10 bytes: 4 for the offset, 4096 of data and
  // 4 for the real length. That length thus starts at hex digit (4 + 4096) * 2 = 8200.
  EXPECT_EQ(arm[1]["len"], 4104);
  EXPECT_EQ(arm[1]["payload"].get<std::string>().substr(0, 8), "00100000");  // byte offset 4096
  EXPECT_EQ(arm[1]["payload"].get<std::string>().substr(8200), "0a000000");   // length 10
  ASSERT_EQ(d.impl.UpdateFpga(image, nullptr), BrixResult_Success);
  const auto fpga = d.sim.RequestsOf(5);
  ASSERT_EQ(fpga.size(), 2u);
  // No length follows the data here: 4 bytes in front and 4096 of data.
  EXPECT_EQ(fpga[1]["len"], 4100);
  EXPECT_EQ(fpga[1]["payload"].get<std::string>().substr(0, 8), "01000100");
  EXPECT_EQ(d.impl.UpdateArm({}, nullptr), BrixResult_Success);
}

INSTANTIATE_TEST_SUITE_P(Older, OldDeviceLines, testing::Values(kDevicePortSerial, kDevicePortTcp),
                         [](const testing::TestParamInfo<int32_t>& info) {
                           return std::string(info.param == kDevicePortTcp ? "Tcp" : "Serial");
                         });

// The board's -999 marks a reading that is not valid. It must come back as an error and leave the
// caller's value untouched, not turn into -99.9 degrees.
TEST(OldDeviceCommands, TemperatureInvalidIsFour) {
  OpenDevice d(kDevicePortSerial, {"--temperature", "-999"});
  ASSERT_TRUE(d.Ready());
  float degrees = 1;
  EXPECT_EQ(d.impl.GetTemperature(&degrees), BrixResult_IoError);
  EXPECT_EQ(degrees, 1);
}

// stops counts the register writes made during the open, and open_after tells whether the port may
// still be open when it returns.
struct OpenCase {
  const char* name;
  std::vector<std::string> knobs;
  BrixResult expected;
  size_t stops;
  bool open_after;
};

class OldDeviceOpen : public testing::TestWithParam<OpenCase> {};

TEST_P(OldDeviceOpen, BringsTheBoardToStandby) {
  const OpenCase& c = GetParam();
  SimulatedOlderDevice sim(kDevicePortSerial, c.knobs);
  ASSERT_TRUE(sim.Ready());
  LogCapture log;
  OldDeviceImpl impl;
  // With a zero info byte and quick set to false, Open has to read the status register, which is
  // what these cases are about.
  sim.Device().record.info_byte = 0;
  EXPECT_EQ(impl.Open(sim.Device(), false), c.expected);
  EXPECT_EQ(sim.RequestsOf(1).size(), c.stops);
  EXPECT_EQ(impl.IsOpen(), c.open_after);
  if (c.expected == BrixResult_Success) {
    EXPECT_STREQ(impl.name, sim.Device().record.name);
  }
  if (impl.IsOpen()) impl.Close();
}

// Open reads the status up to three times with a stop after each of the first two readings that
// are not standby. A board needing two stops therefore passes at the third reading, and one
// needing nine is refused after two. If the status cannot be read, no stop is sent and the timeout
// is returned.
INSTANTIATE_TEST_SUITE_P(
    Older, OldDeviceOpen,
    testing::Values(OpenCase{"standby", {}, BrixResult_Success, 0, true},
                    OpenCase{"one_stop", {"--status-register", "2"}, BrixResult_Success, 1, true},
                    // Standby at the third reading is standby.
                    OpenCase{"two_stops", {"--status-register", "2", "--stops-to-standby", "2"}, BrixResult_Success, 2, true},
                    // Never standby: refused, and the port is not left open.
                    OpenCase{"never", {"--status-register", "2", "--stops-to-standby", "9"}, BrixResult_IoError, 2, false},
                    OpenCase{"status_fails", {"--status-register", "2", "--silence", "--fault-cmd", "2"}, BrixResult_Timeout, 0, false}),
    [](const testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

TEST(OldDeviceOpenRules, InfoByteSkipsTheStatusAndUnreachableIsRefused) {
  SimulatedOlderDevice sim(kDevicePortSerial, {"--status-register", "3"});
  ASSERT_TRUE(sim.Ready());
  OldDeviceImpl impl;
  // A nonzero info byte makes Open trust the scan: the register holds 3, yet no request is sent.
  sim.Device().record.info_byte = 1;
  EXPECT_EQ(impl.Open(sim.Device(), false), BrixResult_Success);
  EXPECT_TRUE(sim.Requests().empty());
  impl.Close();

  // A fresh record is not marked reachable, and Open refuses it on that mark before trying to
  // connect.
  ScannedDevice unreachable;
  unreachable.record.kind = kDevicePortTcp;
  LogCapture log;
  EXPECT_EQ(impl.Open(unreachable, false), BrixResult_IoError);
  EXPECT_TRUE(log.Has("error|Open:OldDeviceImpl Can not Reachable!\n"));
}

TEST(OldDeviceTcp, LateReplyIsNotTakenForTheNextCommand) {
  if (!InTestNamespace()) GTEST_SKIP() << "needs the test namespace";
  // The reply to one register read is held back. Both reads below use the same command, so that a
  // leftover reply could pass for the answer to the second.
  OpenDevice d(kDevicePortTcp, {"--late", "700", "--fault-cmd", "2", "--fault-count", "1"});
  ASSERT_TRUE(d.Ready());
  ASSERT_EQ(d.impl.WriteRegister(0x5300, 7), BrixResult_Success);
  uint16_t value = 0;
  ASSERT_EQ(d.impl.ReadRegister(0x5500, &value), BrixResult_Success);
  EXPECT_EQ(value, 1);
  // Gives the late reply time to arrive, so that it is waiting when the next read starts. Taken by
  // mistake, it would give 1 instead of 7.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(d.impl.ReadRegister(0x5300, &value), BrixResult_Success);
  EXPECT_EQ(value, 7);
}

}  // namespace
}  // namespace Zelk::Pelto
