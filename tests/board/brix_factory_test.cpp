#include "board/brix_factory.h"

#include <gtest/gtest.h>

#include "board/pelto/pelto_brix.h"
#include "support/older_board_sim_helpers.h"
#include "support/zynq_sim_fixture.h"

namespace Zelk {
namespace {

// Both generations serve TCP port 1235 and the namespace has one device-side address, so the
// older board answers discovery on the device side but names, and listens on, the host-side
// address: still inside the namespace, and no interface is added that other tests would count.
constexpr const char* kOlderIp = "192.0.2.1";

// One board of each generation on the device side of the namespace at once.
class BothGenerations : public ZynqSimTest {
 protected:
  void StartBoth() {
    StartBoard();
    older_ = std::make_unique<Sim::OlderBoardProcess>(
        Pelto::Testing::OlderBoardScript(),
        std::vector<std::string>{"--tcp", kOlderIp, "--ip", kOlderIp, "--udp-device", "zk1", "--serial", "OB-1"});
    ASSERT_TRUE(older_->Ready());
  }
  void TearDown() override {
    older_.reset();
    ZynqSimTest::TearDown();
  }
  std::unique_ptr<Sim::OlderBoardProcess> older_;
};

TEST_F(BothGenerations, ListsCurrentFirstAndFiltersByPortType) {
  StartBoth();
  std::vector<BrixInfo> infos(128);
  ASSERT_EQ(ListBrixInfos(infos.data(), 128, 3), 2);
  EXPECT_EQ(infos[0].hardware_version, 2);
  EXPECT_EQ(infos[0].serial_num, "ZB0001");
  EXPECT_EQ(infos[1].hardware_version, 1);
  EXPECT_EQ(infos[1].serial_num, "OB-1");
  EXPECT_EQ(infos[1].ip, kOlderIp);
  EXPECT_EQ(infos[1].port_type, 2);

  EXPECT_EQ(ListBrixInfos(infos.data(), 128, 1), 0);  // both on the network
  // Fewer records than the older table holds: no overrun, the current board alone.
  std::vector<BrixInfo> one(1);
  ASSERT_EQ(ListBrixInfos(one.data(), 1, 2), 1);
  EXPECT_EQ(one[0].hardware_version, 2);
  EXPECT_EQ(ListBrixInfos(one.data(), 0, 3), 0);
  EXPECT_EQ(ListBrixInfos(one.data(), -1, 3), 0);

  for (int version : {0, 4}) {
    BrixInfo info = infos[1];
    info.hardware_version = version;
    EXPECT_EQ(BrixCreate(info), nullptr);
  }
  BrixDestroy(nullptr);
}

TEST_F(BothGenerations, CreatesOpensTriggersAndClosesEach) {
  StartBoth();
  std::vector<BrixInfo> infos(128);
  ASSERT_EQ(ListBrixInfos(infos.data(), 128, 3), 2);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(infos[i].serial_num);
    Brix* brix = BrixCreate(infos[i]);
    ASSERT_NE(brix, nullptr);
    EXPECT_EQ(brix->m_brix_info.hardware_version, infos[i].hardware_version);
    EXPECT_EQ(dynamic_cast<PeltoBrix*>(brix) != nullptr, infos[i].hardware_version == 1);
    EXPECT_EQ(dynamic_cast<ZynqBrix*>(brix) != nullptr, infos[i].hardware_version == 2);
    ASSERT_EQ(brix->Open(), 0);
    EXPECT_TRUE(brix->IsOpen());
    brix->m_brix_settings.patterns_num = 4;
    brix->m_brix_settings.exposure_us = 20000;  // legal under every colour
    brix->m_brix_settings.brightness = 200;
    EXPECT_EQ(brix->TriggerProjector(), 0);
    EXPECT_EQ(brix->StopTrigger(), 0);
    EXPECT_EQ(brix->Close(), 0);
    EXPECT_FALSE(brix->IsOpen());
    BrixDestroy(brix);
  }
}

}  // namespace
}  // namespace Zelk
