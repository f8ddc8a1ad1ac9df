#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

#include "board/brix_factory.h"
#include "board/pelto/pelto_brix.h"
#include "board/zynq/zynq_brix.h"
#include "support/older_board_sim_helpers.h"
#include "support/zynq_sim_fixture.h"

namespace Zelk {
namespace {

// The older board answers discovery on the device side but listens on the host-side address (see
// brix_factory_test.cpp).
constexpr const char* kOlderIp = "192.0.2.1";

class ListingConcurrency : public ZynqSimTest {};

// Two listings of both generations at once, as two application threads would start them: each
// lists each board once, and the boards of either listing can be created.
TEST_F(ListingConcurrency, TwoThreadsListBothGenerationsAtOnce) {
  StartBoard();
  Sim::OlderBoardProcess older(
      Pelto::Testing::OlderBoardScript(),
      std::vector<std::string>{"--tcp", kOlderIp, "--ip", kOlderIp, "--udp-device", "zk1", "--serial", "OB-1"});
  ASSERT_TRUE(older.Ready());

  std::array<std::vector<BrixInfo>, 2> infos = {std::vector<BrixInfo>(128), std::vector<BrixInfo>(128)};
  std::array<std::int32_t, 2> counts = {0, 0};
  std::array<std::thread, 2> threads;
  for (int t = 0; t < 2; ++t) {
    threads[t] = std::thread([&, t] { counts[t] = ListBrixInfos(infos[t].data(), 128, 3); });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(LastPortList().size(), 1u);
  EXPECT_EQ(LastPeltoList().size(), 1u);
  for (int t = 0; t < 2; ++t) {
    ASSERT_EQ(counts[t], 2) << "listing " << t;
    EXPECT_EQ(infos[t][0].serial_num, "ZB0001");
    EXPECT_EQ(infos[t][1].serial_num, "OB-1");
    for (int i = 0; i < 2; ++i) {
      Brix* brix = BrixCreate(infos[t][i]);
      EXPECT_NE(brix, nullptr);
      BrixDestroy(brix);
    }
  }
}

}  // namespace
}  // namespace Zelk
